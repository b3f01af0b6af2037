// The avatar crop from the keyboard: arrows move the square, + and - resize it about its
// centre; Shift takes larger steps. Sizes and places are in the picture's own pixels.
export interface CropArea {
  left: number;
  top: number;
  width: number;
  height: number;
}

const moves: Record<string, { x: number; y: number }> = {
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
};
const grows: Record<string, number> = { '+': 1, '=': 1, '-': -1, _: -1 };

// One step is 2 % of the picture's shorter side, 10 % with Shift; null for other keys.
export function cropAfterKey(
  area: CropArea,
  image: { width: number; height: number },
  key: { key: string; shiftKey: boolean; ctrlKey?: boolean; altKey?: boolean; metaKey?: boolean },
): CropArea | null {
  if (key.ctrlKey === true || key.altKey === true || key.metaKey === true) return null;
  const step = Math.min(image.width, image.height) * (key.shiftKey ? 0.1 : 0.02);
  const move = moves[key.key];
  if (move !== undefined)
    return { ...area, left: area.left + move.x * step, top: area.top + move.y * step };
  const grow = grows[key.key];
  if (grow === undefined) return null;
  const side = Math.max(1, Math.min(image.width, image.height, area.width + 2 * grow * step));
  const change = (side - area.width) / 2;
  return { left: area.left - change, top: area.top - change, width: side, height: side };
}
