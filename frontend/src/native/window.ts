import { currentLabel, invoke } from './bridge';

export async function showCurrentWindow(): Promise<void> {
  await invoke<null>('plugin:window|show', { label: currentLabel() });
}

export async function isWindowVisible(label: string = currentLabel()): Promise<boolean> {
  return invoke<boolean>('plugin:window|is_visible', { label });
}
