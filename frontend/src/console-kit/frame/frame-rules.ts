// The arithmetic of the console page frame: page scroll to the focus, rail offsets, tab
// cycling, option selector and stepper steps.

export interface ScrollInput {
  // Target top relative to the content, its height, the current scroll, the visible height.
  top: number;
  height: number;
  scroll: number;
  visible: number;
}

const scrollMarginRatio = 0.12;
const tallZoneRatio = 0.7;

// The new scroll that brings the target into view with a margin, or the current one.
export function pageScroll({ top, height, scroll, visible }: ScrollInput): number {
  const margin = visible * scrollMarginRatio;
  if (top - margin < scroll) return Math.max(0, top - margin);
  if (top + height + margin > scroll + visible) {
    return height + 2 * margin > visible
      ? Math.max(0, top - margin)
      : top + height + margin - visible;
  }
  return scroll;
}

// A zone lower than 70% of the visible height is scrolled into view whole; a taller one only
// brings its focused item.
export function scrollsWholeZone(zoneHeight: number, visible: number): boolean {
  return zoneHeight < visible * tallZoneRatio;
}

export interface TileBox {
  start: number;
  width: number;
}

export type RailAnchor = 'start' | 'center';

export function railOffset(
  tiles: readonly TileBox[],
  index: number,
  viewport: number,
  anchor: RailAnchor,
): number {
  const tile = tiles[index];
  const last = tiles[tiles.length - 1];
  if (tile === undefined || last === undefined) return 0;
  if (anchor === 'center') return viewport / 2 - (tile.start + tile.width / 2);
  const end = last.start + last.width;
  return Math.max(Math.min(0, viewport - end), Math.min(0, -tile.start));
}

const captionMinWidth = 320;

export function captionBox(tile: TileBox, offset: number): TileBox {
  return { start: tile.start + offset, width: Math.max(tile.width, captionMinWidth) };
}

export function nextTab<T>(list: readonly T[], current: T, step: number): T {
  const n = list.length;
  if (n === 0) return current;
  const index = Math.max(0, list.indexOf(current));
  return list[(((index + step) % n) + n) % n] as T;
}

export type StepOutcome<T> = { kind: 'none' } | { kind: 'refuse' } | { kind: 'change'; value: T };

export function selectorStep<T>(
  options: readonly { value: T }[],
  value: T,
  delta: number,
  wrap: boolean,
  disabled: boolean,
): StepOutcome<T> {
  if (disabled || options.length === 0) return { kind: 'none' };
  const index = Math.max(
    0,
    options.findIndex((option) => option.value === value),
  );
  let next = index + delta;
  if (next < 0 || next >= options.length) {
    if (!wrap) return { kind: 'refuse' };
    next = ((next % options.length) + options.length) % options.length;
  }
  return { kind: 'change', value: (options[next] as { value: T }).value };
}

// The first step from no value: right gives the first option, left the last.
export function selectorStart<T>(
  options: readonly { value: T }[],
  delta: number,
  disabled: boolean,
): StepOutcome<T> {
  const option = delta < 0 ? options.at(-1) : options[0];
  if (disabled || option === undefined) return { kind: 'none' };
  return { kind: 'change', value: option.value };
}

// Digits after the point of a step, "0.25" -> 2, 1e-7 -> 7.
export function stepDecimals(step: number): number {
  const text = String(step);
  const exponent = /e-(\d+)$/i.exec(text);
  if (exponent !== null) {
    const mantissa = text.slice(0, exponent.index).split('.')[1] ?? '';
    return Number(exponent[1]) + mantissa.length;
  }
  return text.split('.')[1]?.length ?? 0;
}

interface StepperInput {
  value: number;
  delta: number;
  step: number;
  min: number;
  max: number;
}

export function stepperChange({ value, delta, step, min, max }: StepperInput): StepOutcome<number> {
  const decimals = stepDecimals(step);
  const rounded = Number((value + delta * step).toFixed(decimals));
  const next = Math.min(max, Math.max(min, rounded));
  return next === value ? { kind: 'refuse' } : { kind: 'change', value: next };
}

export function formatStepperValue(value: number, step: number): string {
  return value.toFixed(stepDecimals(step));
}

export interface PillTab {
  value: string;
  label: string;
  badge?: number | string | null;
}

export interface CapsuleBadge {
  label: string;
  tone?: 'neutral' | 'live' | 'success' | 'warning' | 'accent';
}

export type TabSlide = 'left' | 'right';

// A later tab comes in from the right, an earlier one from the left.
export function tabSlide<T>(list: readonly T[], from: T, to: T): TabSlide {
  return list.indexOf(to) > list.indexOf(from) ? 'left' : 'right';
}
