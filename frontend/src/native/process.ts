import { invoke } from './bridge';

// Both end the page with the program; the promise settles only on failure.
export async function exit(code = 0): Promise<void> {
  await invoke<null>('plugin:process|exit', { code });
}

export async function relaunch(): Promise<void> {
  await invoke<null>('plugin:process|restart');
}
