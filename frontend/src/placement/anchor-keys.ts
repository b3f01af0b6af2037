// Arrow keys move a placed box: a small step of its free range, with Shift a large one.
import { clamp01, type Anchor } from './table-dmd';

const ANCHOR_KEY_STEP = 0.01;
const ANCHOR_KEY_LARGE_STEP = 0.1;

const directions: Record<string, { x: number; y: number }> = {
  ArrowLeft: { x: -1, y: 0 },
  ArrowRight: { x: 1, y: 0 },
  ArrowUp: { x: 0, y: -1 },
  ArrowDown: { x: 0, y: 1 },
};

// The anchor after the key, rounded to 3 decimals; null for a key that does not move it.
export function anchorAfterKey(
  anchor: Anchor,
  key: { key: string; shiftKey: boolean; altKey?: boolean; ctrlKey?: boolean; metaKey?: boolean },
): Anchor | null {
  const direction = directions[key.key];
  if (
    direction === undefined ||
    key.altKey === true ||
    key.ctrlKey === true ||
    key.metaKey === true
  )
    return null;
  const step = key.shiftKey ? ANCHOR_KEY_LARGE_STEP : ANCHOR_KEY_STEP;
  const move = (value: number, sign: number) =>
    Math.round(clamp01(value + sign * step) * 1000) / 1000;
  return { x: move(anchor.x, direction.x), y: move(anchor.y, direction.y) };
}
