import { describe, expect, it } from 'vitest';
import type { ConsoleDirection } from './actions';
import {
  chooseZone,
  computeMove,
  enteringItem,
  fallbackTarget,
  initialZone,
  jumpTarget,
  stepInZone,
  zoneDistance,
  type Rect,
  type ZoneDescriptor,
} from './focus-geometry';

const rect = (left: number, top: number, width = 100, height = 100): Rect => ({
  left,
  top,
  width,
  height,
});

// Items laid out the way the zone kind draws them, 100 px apart.
function zone(
  kind: ZoneDescriptor['kind'],
  count: number,
  options: Partial<ZoneDescriptor> & { at?: [number, number]; disabled?: number[] } = {},
): ZoneDescriptor {
  const [x, y] = options.at ?? [0, 0];
  const columns = options.columns ?? (kind === 'row' ? count : 1);
  const items = Array.from({ length: count }, (_, i) => {
    const col = kind === 'column' ? 0 : kind === 'row' ? i : i % columns;
    const row = kind === 'column' ? i : kind === 'row' ? 0 : Math.floor(i / columns);
    return {
      rect: rect(x + col * 100, y + row * 100, 90, 90),
      disabled: options.disabled?.includes(i) ?? false,
    };
  });
  const width = (kind === 'column' ? 1 : Math.min(count, columns)) * 100;
  const height = (kind === 'row' ? 1 : Math.ceil(count / columns)) * 100;
  return {
    name: options.name ?? kind,
    rect: rect(x, y, width, height),
    items,
    kind,
    columns,
    wrap: options.wrap ?? false,
    enter: options.enter ?? 'remember',
  };
}

describe('moves inside a zone', () => {
  const grid = zone('grid', 8, { columns: 6 });
  it.each<[string, ZoneDescriptor, number, ConsoleDirection, number | null]>([
    ['down into the short last row lands on its last item', grid, 5, 'down', 7],
    ['down keeps the column when the row is long enough', grid, 1, 'down', 7],
    ['down from column 0', grid, 0, 'down', 6],
    ['up from the short row keeps the column', grid, 7, 'up', 1],
    ['right at the end of the items fails', grid, 7, 'right', null],
    ['right at the end of a row fails, no wrap', grid, 5, 'right', null],
    ['left at the start of a row fails', grid, 6, 'left', null],
    ['up from the first row fails', grid, 3, 'up', null],
    [
      'down scans back past a disabled item',
      zone('grid', 8, { columns: 6, disabled: [7] }),
      5,
      'down',
      6,
    ],
    [
      'right skips a disabled item in the row',
      zone('grid', 8, { columns: 6, disabled: [2] }),
      1,
      'right',
      3,
    ],
    ['a row steps right', zone('row', 4), 1, 'right', 2],
    ['a row gives nothing for up', zone('row', 4), 1, 'up', null],
    ['a row stops at its end', zone('row', 4), 3, 'right', null],
    [
      'a wrapping row goes from the last to the first',
      zone('row', 4, { wrap: true }),
      3,
      'right',
      0,
    ],
    [
      'a wrapping row goes from the first to the last',
      zone('row', 4, { wrap: true }),
      0,
      'left',
      3,
    ],
    [
      'a wrapping row with nothing else usable gives nothing',
      zone('row', 3, { wrap: true, disabled: [1, 2] }),
      0,
      'right',
      null,
    ],
    ['a row skips disabled items', zone('row', 4, { disabled: [1, 2] }), 0, 'right', 3],
    ['a column steps down', zone('column', 3), 0, 'down', 1],
    ['a column gives nothing for left', zone('column', 3), 1, 'left', null],
    ['a one-column grid reads columns below 1 as 1', { ...grid, columns: 0 }, 0, 'down', 1],
  ])('%s', (_name, z, from, direction, expected) => {
    expect(stepInZone(z, from, direction)).toBe(expected);
  });
});

describe('choosing the next zone', () => {
  it('weighs the cross axis 2.5 times the gap', () => {
    const origin = rect(0, 0);
    // 50 below, 30 to the side of the centre: 50 + 2.5 * 30.
    expect(zoneDistance(origin, rect(80, 150, 100, 100), 'down')).toBe(125);
    expect(zoneDistance(origin, rect(0, 150, 100, 100), 'down')).toBe(50);
    expect(zoneDistance(origin, rect(120, 0), 'right')).toBe(20);
    expect(zoneDistance(origin, rect(-300, 0), 'left')).toBe(200);
  });

  const origin = zone('row', 1, { name: 'here' });
  const cases: [string, ZoneDescriptor[], ConsoleDirection, string | null][] = [
    [
      'the nearer zone below wins',
      [
        origin,
        zone('row', 2, { name: 'far', at: [0, 400] }),
        zone('row', 2, { name: 'near', at: [0, 200] }),
      ],
      'down',
      'near',
    ],
    [
      'a tie goes to the zone registered first',
      [
        origin,
        zone('row', 1, { name: 'first', at: [200, 0] }),
        zone('row', 1, { name: 'second', at: [200, 0] }),
      ],
      'right',
      'first',
    ],
    [
      'a zone whose centre is not beyond the item does not count',
      [origin, zone('row', 3, { name: 'overlapping', at: [-100, -5] })],
      'down',
      null,
    ],
    [
      'a zone without a usable item does not count',
      [origin, zone('row', 2, { name: 'off', at: [0, 200], disabled: [0, 1] })],
      'down',
      null,
    ],
    [
      'a zone far to the side loses to a farther one in line',
      [
        origin,
        zone('row', 1, { name: 'aside', at: [500, 150] }),
        zone('row', 1, { name: 'inline', at: [0, 300] }),
      ],
      'down',
      'inline',
    ],
  ];
  it.each(cases)('%s', (_name, zones, direction, expected) => {
    const chosen = chooseZone(zones, 0, rect(0, 0, 90, 90), direction);
    expect(chosen === null ? null : zones[chosen]?.name).toBe(expected);
  });
});

const preferring = (z: ZoneDescriptor, index: number): ZoneDescriptor => ({
  ...z,
  items: z.items.map((item, at) => ({ ...item, preferred: at === index })),
});

describe('entering a zone', () => {
  const row = (enter: ZoneDescriptor['enter'], disabled: number[] = []) =>
    zone('row', 5, { enter, at: [0, 300], disabled });
  const from = { origin: rect(310, 0, 90, 90), direction: 'down' as const };
  it.each<[string, ZoneDescriptor, number | undefined, typeof from | null, number | null]>([
    ['remember takes the remembered item', row('remember'), 1, from, 1],
    [
      'remember falls back to the nearest when the item is disabled',
      row('remember', [1]),
      1,
      from,
      3,
    ],
    ['remember with nothing remembered takes the nearest', row('remember'), undefined, from, 3],
    ['nearest ignores the memory', row('nearest'), 1, from, 3],
    ['first takes the first usable item', row('first', [0]), 4, from, 1],
    ['without an origin nearest takes the first usable item', row('nearest'), undefined, null, 0],
    ['an unusable zone gives nothing', row('first', [0, 1, 2, 3, 4]), undefined, from, null],
    ['first gives way to the preferred item', preferring(row('first'), 2), undefined, null, 2],
    ['the preferred item wins over the memory', preferring(row('remember'), 2), 4, from, 2],
    ['a disabled preferred item gives way', preferring(row('first', [2]), 2), undefined, null, 0],
  ])('%s', (_name, z, remembered, origin, expected) => {
    expect(enteringItem(z, remembered, origin)).toBe(expected);
  });

  it('moves off the end of a grid into the zone to its right', () => {
    const grid = zone('grid', 8, { columns: 6, name: 'grid' });
    const side = zone('column', 3, { name: 'side', at: [700, 0], enter: 'nearest' });
    // From index 7 (row 1, column 1) nothing is right inside the grid; the side zone's
    // centre lies to the right, and its item level with row 1 is the nearest.
    expect(computeMove([grid, side], { zone: 0, item: 7 }, 'right', () => undefined)).toEqual({
      zone: 1,
      item: 1,
    });
    expect(computeMove([grid], { zone: 0, item: 7 }, 'right', () => undefined)).toBeNull();
    expect(computeMove([grid, side], { zone: 0, item: 5 }, 'down', () => undefined)).toEqual({
      zone: 0,
      item: 7,
    });
  });

  it('enters a remembered zone on its remembered item', () => {
    const top = zone('row', 3, { name: 'top' });
    const below = zone('row', 6, { name: 'below', at: [0, 200] });
    expect(
      computeMove([top, below], { zone: 0, item: 0 }, 'down', (n) =>
        n === 'below' ? 4 : undefined,
      ),
    ).toEqual({ zone: 1, item: 4 });
  });
});

describe('the first zone and jumps', () => {
  it('prefers the named zone, else the highest then leftmost usable one', () => {
    const zones = [
      zone('row', 2, { name: 'lower', at: [0, 300] }),
      zone('row', 2, { name: 'right', at: [400, 0] }),
      zone('row', 2, { name: 'left', at: [0, 0] }),
      zone('row', 2, { name: 'off', at: [0, -100], disabled: [0, 1] }),
    ];
    expect(initialZone(zones, 'lower')).toBe(0);
    expect(initialZone(zones, 'off')).toBe(2);
    expect(initialZone(zones, null)).toBe(2);
    expect(initialZone([], null)).toBeNull();
  });

  it('never starts in a zone kept from the first focus, unless any zone will do', () => {
    const destructive = { ...zone('row', 1, { name: 'actions', at: [0, 0] }), initial: false };
    const list = zone('column', 3, { name: 'scores', at: [0, 300] });
    expect(initialZone([destructive, list], 'actions')).toBe(1);
    expect(initialZone([destructive], 'actions')).toBeNull();
    expect(initialZone([destructive], 'actions', true)).toBe(0);
  });

  it.each<[number, number, number | null]>([
    [0, 5, 7],
    [6, 5, 9],
    [9, 5, null],
    [9, -5, 4],
    [1, -5, 0],
    [0, -5, null],
  ])('jumps from %i by %i to %s over usable items', (from, delta, expected) => {
    const z = zone('row', 10, { disabled: [1, 2] });
    expect(jumpTarget(z, from, delta)).toBe(expected);
  });
});

describe('the element fallback', () => {
  it('takes the nearest element strictly in the direction, weighing the cross axis', () => {
    const from = rect(0, 0);
    const candidates = [rect(0, -200), rect(300, 0), rect(120, 120), rect(0, 400)];
    // Down: straight 400 below beats 120 below and 120 aside (120 + 2.5 * 120).
    expect(fallbackTarget(candidates, from, 'down')).toBe(3);
    expect(fallbackTarget(candidates, from, 'right')).toBe(1);
    expect(fallbackTarget(candidates, from, 'up')).toBe(0);
    expect(fallbackTarget(candidates, from, 'left')).toBeNull();
  });
});
