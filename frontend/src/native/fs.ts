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

export async function readFile(path: string): Promise<Uint8Array> {
  return Uint8Array.from(await invoke<number[]>('plugin:fs|read_file', { path }));
}

export async function writeFile(path: string, data: Uint8Array | string): Promise<void> {
  await invoke<null>('plugin:fs|write_file', {
    path,
    data: typeof data === 'string' ? data : Array.from(data),
  });
}
