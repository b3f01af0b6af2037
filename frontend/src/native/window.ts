import { currentLabel, invoke } from './bridge';

// Window operations of the shell; each acts on the window whose label is given, by
// default the one this page runs in.
function windowOp<T = null>(op: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${op}`, { label: currentLabel(), ...args });
}

export async function showCurrentWindow(): Promise<void> {
  await windowOp('show');
}

export async function isWindowVisible(label: string = currentLabel()): Promise<boolean> {
  return invoke<boolean>('plugin:window|is_visible', { label });
}

export async function minimizeWindow(): Promise<void> {
  await windowOp('minimize');
}

export async function toggleMaximizeWindow(): Promise<void> {
  await windowOp('toggle_maximize');
}

export async function closeWindow(): Promise<void> {
  await windowOp('close');
}

export async function setWindowFullscreen(value: boolean): Promise<void> {
  await windowOp('set_fullscreen', { value });
}

export async function setWindowDecorations(value: boolean): Promise<void> {
  await windowOp('set_decorations', { value });
}

export async function startWindowDragging(): Promise<void> {
  await windowOp('start_dragging');
}
