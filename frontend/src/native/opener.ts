import { invoke } from './bridge';

export async function openUrl(url: string): Promise<void> {
  await invoke<null>('plugin:opener|open_url', { url });
}

export async function openPath(path: string): Promise<void> {
  await invoke<null>('plugin:opener|open_path', { path });
}
