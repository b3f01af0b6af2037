import { invoke } from './bridge';

export function exists(path: string): Promise<boolean> {
  return invoke<boolean>('plugin:fs|exists', { path });
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke<null>('plugin:fs|mkdir', { path, options });
}

export async function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invoke<null>('plugin:fs|remove', { path, options });
}
