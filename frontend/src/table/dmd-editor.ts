// The arithmetic of the DMD position editor: the screen picture's scale, where a box sits
// on it and the fraction a dragged box stands for.
import {
  HUD_POSITIONS,
  anchorToPixel,
  pixelToAnchor,
  type Anchor,
  type HudPositionName,
} from '../placement';
import { isRecord } from '../lib/is-record';

export interface DmdGeometry {
  area: { width: number; height: number };
  scale: number;
  width: number;
  height: number;
  margin: number;
}

const previewMaxHeight = 420;

const positive = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0;

// The native answer, or null when it lacks a usable size.
export function parseGeometry(value: unknown): DmdGeometry | null {
  if (!isRecord(value) || !isRecord(value['area'])) return null;
  const area = value['area'];
  const { scale, width, height, margin } = value;
  if (!positive(area['width']) || !positive(area['height'])) return null;
  if (!positive(scale) || !positive(width) || !positive(height)) return null;
  return {
    area: { width: area['width'], height: area['height'] },
    scale,
    width,
    height,
    margin: typeof margin === 'number' && Number.isFinite(margin) && margin > 0 ? margin : 0,
  };
}

export function previewScale(previewWidth: number, area: { width: number; height: number }) {
  return Math.min(previewWidth / area.width, previewMaxHeight / area.height);
}

export interface Size {
  width: number;
  height: number;
}

interface BoxPlacement extends Size {
  left: number;
  top: number;
}

export function placeBox(screen: Size, box: Size, margin: number, at: Anchor): BoxPlacement {
  return {
    ...box,
    left: anchorToPixel(screen.width, box.width, at.x, margin),
    top: anchorToPixel(screen.height, box.height, at.y, margin),
  };
}

const round3 = (value: number) => Math.round(value * 1000) / 1000;

// The fraction a box at this offset stands for, rounded to 3 decimals.
export function anchorAt(
  screen: Size,
  box: Size,
  margin: number,
  offset: { left: number; top: number },
): Anchor {
  return {
    x: round3(pixelToAnchor(screen.width, box.width, offset.left, margin)),
    y: round3(pixelToAnchor(screen.height, box.height, offset.top, margin)),
  };
}

export function matchingPreset(position: Anchor): HudPositionName | null {
  const found = HUD_POSITIONS.find(
    (preset) =>
      Math.abs(preset.x - position.x) <= 0.001 + 1e-9 &&
      Math.abs(preset.y - position.y) <= 0.001 + 1e-9,
  );
  return found?.name ?? null;
}

export const sizeText = (size: Size) => `${String(size.width)}×${String(size.height)}`;
