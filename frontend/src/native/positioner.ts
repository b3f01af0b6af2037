import { invoke } from './bridge';

type Position =
  | 'TopLeft'
  | 'TopRight'
  | 'BottomLeft'
  | 'BottomRight'
  | 'TopCenter'
  | 'BottomCenter'
  | 'LeftCenter'
  | 'RightCenter'
  | 'Center';

export async function moveWindow(position: Position): Promise<void> {
  await invoke<null>('plugin:positioner|move_window', { position });
}
