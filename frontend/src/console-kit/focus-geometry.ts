// The geometry of console focus moves, as pure functions over zone descriptors built from
// element rectangles: the next item inside a zone, the zone to enter at its edge, and the
// item a zone is entered on.
import type { ConsoleDirection } from './actions';

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export type ZoneKind = 'row' | 'column' | 'grid';
export type ZoneEnter = 'remember' | 'first' | 'nearest';

interface ItemDescriptor {
  rect: Rect;
  disabled: boolean;
  // The item a zone is always entered on: the page shown, the tab open.
  preferred?: boolean;
}

export interface ZoneDescriptor {
  name: string;
  rect: Rect;
  // In document order.
  items: ItemDescriptor[];
  kind: ZoneKind;
  columns: number;
  wrap: boolean;
  enter: ZoneEnter;
  // False for a zone the first focus of a scope never lands in (only destructive actions);
  // a move still reaches it.
  initial?: boolean;
}

interface MoveTarget {
  zone: number;
  item: number;
}

const crossWeight = 2.5;

interface Point {
  x: number;
  y: number;
}

function centre(rect: Rect): Point {
  return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2 };
}

const vertical = (direction: ConsoleDirection): boolean =>
  direction === 'up' || direction === 'down';

function isUsable(zone: ZoneDescriptor, index: number): boolean {
  const item = zone.items[index];
  return item !== undefined && !item.disabled;
}

function firstUsable(zone: ZoneDescriptor): number | null {
  const index = zone.items.findIndex((item) => !item.disabled);
  return index === -1 ? null : index;
}

function zoneUsable(zone: ZoneDescriptor): boolean {
  return firstUsable(zone) !== null;
}

// One index at a time, skipping unusable items; wraps past either end when asked to.
function linearStep(zone: ZoneDescriptor, from: number, delta: 1 | -1): number | null {
  const count = zone.items.length;
  let index = from;
  for (let steps = 0; steps < count; steps += 1) {
    index += delta;
    if (index < 0 || index >= count) {
      if (!zone.wrap) return null;
      index = (index + count) % count;
    }
    if (index === from) return null;
    if (isUsable(zone, index)) return index;
  }
  return null;
}

function gridStep(zone: ZoneDescriptor, from: number, direction: ConsoleDirection): number | null {
  const columns = Math.max(1, Math.floor(zone.columns));
  const count = zone.items.length;
  const row = Math.floor(from / columns);
  const column = from % columns;
  if (!vertical(direction)) {
    const delta = direction === 'right' ? 1 : -1;
    for (let c = column + delta; c >= 0 && c < columns; c += delta) {
      const index = row * columns + c;
      if (index >= count) return null;
      if (isUsable(zone, index)) return index;
    }
    return null;
  }
  const lastRow = Math.floor((count - 1) / columns);
  const delta = direction === 'down' ? 1 : -1;
  for (let r = row + delta; r >= 0 && r <= lastRow; r += delta) {
    const target = Math.min(r * columns + column, count - 1);
    for (let index = target; index >= r * columns; index -= 1) {
      if (isUsable(zone, index)) return index;
    }
  }
  return null;
}

export function stepInZone(
  zone: ZoneDescriptor,
  from: number,
  direction: ConsoleDirection,
): number | null {
  if (zone.kind === 'grid') return gridStep(zone, from, direction);
  const along = zone.kind === 'row' ? !vertical(direction) : vertical(direction);
  if (!along) return null;
  return linearStep(zone, from, direction === 'right' || direction === 'down' ? 1 : -1);
}

function beyond(point: Point, origin: Point, direction: ConsoleDirection): boolean {
  switch (direction) {
    case 'down':
      return point.y > origin.y;
    case 'up':
      return point.y < origin.y;
    case 'right':
      return point.x > origin.x;
    case 'left':
      return point.x < origin.x;
  }
}

export function zoneDistance(origin: Rect, zone: Rect, direction: ConsoleDirection): number {
  const c = centre(origin);
  let gap: number;
  let cross: number;
  if (vertical(direction)) {
    gap =
      direction === 'down'
        ? zone.top - (origin.top + origin.height)
        : origin.top - (zone.top + zone.height);
    cross = Math.max(0, zone.left - c.x, c.x - (zone.left + zone.width));
  } else {
    gap =
      direction === 'right'
        ? zone.left - (origin.left + origin.width)
        : origin.left - (zone.left + zone.width);
    cross = Math.max(0, zone.top - c.y, c.y - (zone.top + zone.height));
  }
  return Math.max(0, gap) + crossWeight * cross;
}

// The zone beyond the origin in the direction, nearest first; ties go to the earlier zone.
export function chooseZone(
  zones: readonly ZoneDescriptor[],
  current: number,
  origin: Rect,
  direction: ConsoleDirection,
): number | null {
  const c = centre(origin);
  let best: number | null = null;
  let bestDistance = Infinity;
  zones.forEach((zone, index) => {
    if (index === current || !zoneUsable(zone)) return;
    if (!beyond(centre(zone.rect), c, direction)) return;
    const distance = zoneDistance(origin, zone.rect, direction);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

function nearestItem(
  zone: ZoneDescriptor,
  origin: Rect,
  direction: ConsoleDirection,
): number | null {
  const c = centre(origin);
  let best: number | null = null;
  let bestScore = Infinity;
  zone.items.forEach((item, index) => {
    if (item.disabled) return;
    const p = centre(item.rect);
    const main = vertical(direction) ? Math.abs(p.y - c.y) : Math.abs(p.x - c.x);
    const cross = vertical(direction) ? Math.abs(p.x - c.x) : Math.abs(p.y - c.y);
    const score = crossWeight * cross + main;
    if (score < bestScore) {
      best = index;
      bestScore = score;
    }
  });
  return best;
}

// The item a zone is entered on; without an origin "nearest" means the first usable item.
export function enteringItem(
  zone: ZoneDescriptor,
  remembered: number | undefined,
  from: { origin: Rect; direction: ConsoleDirection } | null,
): number | null {
  const preferred = zone.items.findIndex((item) => item.preferred === true && !item.disabled);
  if (preferred !== -1) return preferred;
  if (zone.enter === 'remember' && remembered !== undefined && isUsable(zone, remembered)) {
    return remembered;
  }
  if (zone.enter !== 'first' && from !== null) {
    const nearest = nearestItem(zone, from.origin, from.direction);
    if (nearest !== null) return nearest;
  }
  return firstUsable(zone);
}

export function computeMove(
  zones: readonly ZoneDescriptor[],
  at: MoveTarget,
  direction: ConsoleDirection,
  remembered: (zoneName: string) => number | undefined,
): MoveTarget | null {
  const zone = zones[at.zone];
  if (zone === undefined) return null;
  const inside = stepInZone(zone, at.item, direction);
  if (inside !== null) return { zone: at.zone, item: inside };
  const origin = zone.items[at.item]?.rect ?? zone.rect;
  const next = chooseZone(zones, at.zone, origin, direction);
  if (next === null) return null;
  const target = zones[next];
  if (target === undefined) return null;
  const item = enteringItem(target, remembered(target.name), { origin, direction });
  return item === null ? null : { zone: next, item };
}

// The zone that takes the focus when none is held: the preferred one when usable, else the
// highest, then leftmost.
export function initialZone(
  zones: readonly ZoneDescriptor[],
  preferred: string | null,
  anyZone = false,
): number | null {
  const candidate = (zone: ZoneDescriptor) =>
    zoneUsable(zone) && (anyZone || zone.initial !== false);
  if (preferred !== null) {
    const index = zones.findIndex((zone) => zone.name === preferred && candidate(zone));
    if (index !== -1) return index;
  }
  let best: number | null = null;
  zones.forEach((zone, index) => {
    if (!candidate(zone)) return;
    const current = best === null ? undefined : zones[best];
    if (
      current === undefined ||
      zone.rect.top < current.rect.top ||
      (zone.rect.top === current.rect.top && zone.rect.left < current.rect.left)
    ) {
      best = index;
    }
  });
  return best;
}

// Clamps a jump of delta usable items inside a zone; null when the focus would not change.
export function jumpTarget(zone: ZoneDescriptor, from: number, delta: number): number | null {
  const usable = zone.items.flatMap((item, index) => (item.disabled ? [] : [index]));
  const position = usable.indexOf(from);
  if (position === -1) return usable[0] ?? null;
  const next = Math.min(usable.length - 1, Math.max(0, position + delta));
  return next === position ? null : (usable[next] ?? null);
}

// The element fallback: the nearest candidate strictly in the direction.
export function fallbackTarget(
  candidates: readonly Rect[],
  from: Rect,
  direction: ConsoleDirection,
): number | null {
  const c = centre(from);
  let best: number | null = null;
  let bestScore = Infinity;
  candidates.forEach((rect, index) => {
    const p = centre(rect);
    if (!beyond(p, c, direction)) return;
    const main = vertical(direction) ? Math.abs(p.y - c.y) : Math.abs(p.x - c.x);
    const cross = vertical(direction) ? Math.abs(p.x - c.x) : Math.abs(p.y - c.y);
    const score = main + crossWeight * cross;
    if (score < bestScore) {
      best = index;
      bestScore = score;
    }
  });
  return best;
}
