import { describe, expect, it } from 'vitest';
import {
  anchorMargin,
  anchorToPixel,
  buildDmdLaunchConfig,
  clamp01,
  DMD_BASE_HEIGHT,
  DMD_BASE_WIDTH,
  DMD_MARGIN,
  displayOrFallback,
  dmdScale,
  HUD_POSITIONS,
  isColorDmdOn,
  normalizeAnchor,
  normalizeAnchorWithDisplay,
  normalizeCabinetLayout,
  normalizeColorChoice,
  normalizeTableDmd,
  pixelToAnchor,
  tableDmdPosition,
  type TableDmd,
} from './table-dmd';

// The same figures as the native DMD geometry tests (DmdScale and DmdPlacement).
describe('the DMD scale shared with the native side', () => {
  it.each([
    [1920, 1080, 2],
    [2560, 1440, 3],
    [3840, 2160, 4],
    [1600, 900, 2],
    [1280, 720, 1],
    [5120, 1440, 4],
    [1920, 200, 1],
    [200, 100, 1],
    [0, 0, 1],
    [1280, 1344, 1],
    [1423, 1344, 2],
    [7680, 4320, 8],
  ])('%i x %i gives %i', (width, height, scale) => {
    expect(dmdScale(width, height)).toBe(scale);
  });
});

describe('the DMD placed in its area as the native side places it', () => {
  const nan = Number.NaN;
  it.each([
    ['centre top', [0, 0, 1920, 1080], 0.5, 0, [704, 8, 512, 168]],
    ['right bottom', [0, 0, 1920, 1080], 1, 1, [1400, 904, 512, 168]],
    ['x below 0', [0, 0, 1920, 1080], -3, 0, [8, 8, 512, 168]],
    ['x above 1', [0, 0, 1920, 1080], 7, 0, [1400, 8, 512, 168]],
    ['not finite', [0, 0, 1920, 1080], nan, Number.POSITIVE_INFINITY, [704, 456, 512, 168]],
    ['no free room', [0, 0, 260, 90], 1, 1, [2, 3, 256, 84]],
    ['dmd wider than the area', [0, 0, 200, 100], 1, 1, [0, 8, 256, 84]],
    ['left of the primary', [-1920, 0, 1920, 1080], 0.5, 0, [-1216, 8, 512, 168]],
  ] as const)('%s', (_name, [left, top, width, height], x, y, expected) => {
    const scale = dmdScale(width, height);
    const w = DMD_BASE_WIDTH * scale;
    const h = DMD_BASE_HEIGHT * scale;
    expect([
      left + anchorToPixel(width, w, x, DMD_MARGIN),
      top + anchorToPixel(height, h, y, DMD_MARGIN),
      w,
      h,
    ]).toEqual(expected);
  });
});

describe('anchors and pixels', () => {
  it.each([
    [0.5, 0.5],
    [-1, 0],
    [2, 1],
    [Number.NaN, 0.5],
  ])('clamp01(%d) is %d', (value, out) => {
    expect(clamp01(value)).toBe(out);
  });

  it.each([
    [1920, 512, 8, 8],
    [260, 256, 8, 2],
    [200, 256, 8, 0],
    [1080, 268, 20, 20],
    [101, 100, 20, 0],
  ])('anchorMargin(%i, %i, %i) is %i', (available, size, max, margin) => {
    expect(anchorMargin(available, size, max)).toBe(margin);
  });

  it.each([
    [1920, 512, 0.5, 8, 704],
    [1920, 512, 0, 8, 8],
    [1920, 512, 1, 8, 1400],
    [1920, 540, 1, 20, 1360],
    [1920, 540, 0.25, 0, 345],
    [500, 540, 1, 20, 0],
  ])('anchorToPixel(%i, %i, %d, %i) is %i', (available, size, fraction, max, pixel) => {
    expect(anchorToPixel(available, size, fraction, max)).toBe(pixel);
  });

  it('uses no margin when none is given', () => {
    expect(anchorToPixel(1000, 200, 1)).toBe(800);
    expect(pixelToAnchor(1000, 200, 400)).toBe(0.5);
  });

  it.each([
    ['the middle', 1920, 512, 704, 8, 0.5],
    ['the far right', 1920, 540, 1360, 20, 1],
    ['past the right edge', 1920, 540, 5000, 20, 1],
    ['before the left edge', 1920, 540, -40, 20, 0],
    ['a box larger than the space', 200, 256, 50, 8, 0.5],
    ['a box as large as the space', 256, 256, 0, 8, 0.5],
  ])('pixelToAnchor at %s', (_name, available, size, position, max, fraction) => {
    expect(pixelToAnchor(available, size, position, max)).toBe(fraction);
  });

  it('turns a pixel back into the anchor it came from', () => {
    for (const fraction of [0, 0.125, 0.5, 0.75, 1]) {
      const pixel = anchorToPixel(1920, 512, fraction, 8);
      expect(pixelToAnchor(1920, 512, pixel, 8)).toBeCloseTo(fraction, 3);
    }
  });
});

describe('normalising stored anchors and layouts', () => {
  it.each([
    ['a clamped anchor', { x: 1.5, y: -2 }, { x: 1, y: 0 }],
    ['x given as text', { x: '0.5', y: 0 }, null],
    ['a missing y', { x: 0.5 }, null],
    ['an infinite x', { x: Number.POSITIVE_INFINITY, y: 0 }, null],
    ['not an object', 'top', null],
    ['null', null, null],
  ])('normalizeAnchor of %s', (_name, value, out) => {
    expect(normalizeAnchor(value)).toEqual(out);
  });

  it.each([
    ['display 1', 1, 1],
    ['display 0', 0, 0],
    ['display -1', -1, null],
    ['display 1.5', 1.5, null],
    ['display as text', '1', null],
    ['no display', undefined, null],
  ])('normalizeAnchorWithDisplay keeps %s as %s', (_name, display, out) => {
    expect(normalizeAnchorWithDisplay({ x: 0.2, y: 0.3, display })).toEqual({
      x: 0.2,
      y: 0.3,
      display: out,
    });
  });

  it('gives null for an anchor with display whose anchor is invalid', () => {
    expect(normalizeAnchorWithDisplay({ x: 'a', y: 0, display: 1 })).toBeNull();
  });

  it.each([
    ['nothing stored', undefined, { x: 1, y: 0, display: null }, { x: 0, y: 0, display: null }],
    [
      'a valid layout',
      { hud: { x: 0, y: 1, display: 2 }, dmd: { x: 0.5, y: 0.5, display: null } },
      { x: 0, y: 1, display: 2 },
      { x: 0.5, y: 0.5, display: null },
    ],
    [
      'an invalid hud beside a valid dmd',
      { hud: { x: 'left' }, dmd: { x: 2, y: 0.5, display: 1 } },
      { x: 1, y: 0, display: null },
      { x: 1, y: 0.5, display: 1 },
    ],
  ])('normalizeCabinetLayout of %s', (_name, value, hud, dmd) => {
    expect(normalizeCabinetLayout(value)).toEqual({ hud, dmd });
  });

  it('lists the nine HUD positions in order', () => {
    expect(HUD_POSITIONS.map((p) => [p.name, p.x, p.y])).toEqual([
      ['topLeft', 0, 0],
      ['topCenter', 0.5, 0],
      ['topRight', 1, 0],
      ['middleLeft', 0, 0.5],
      ['center', 0.5, 0.5],
      ['middleRight', 1, 0.5],
      ['bottomLeft', 0, 1],
      ['bottomCenter', 0.5, 1],
      ['bottomRight', 1, 1],
    ]);
  });

  it('uses the display of the anchor or the fallback', () => {
    expect(displayOrFallback({ x: 0, y: 0, display: 2 }, 0)).toBe(2);
    expect(displayOrFallback({ x: 0, y: 0, display: null }, 3)).toBe(3);
  });
});

describe('table DMD settings', () => {
  it.each([
    ['pac', { format: 'pac', version: 'v1_2' }, { format: 'pac', version: 'v1_2' }],
    ['vni', { format: 'vni', version: 'A' }, { format: 'vni', version: 'A' }],
    ['another format', { format: 'pal', version: 'v1' }, null],
    ['a version with a dot', { format: 'pac', version: '1.2' }, null],
    ['an empty version', { format: 'pac', version: '' }, null],
    ['a version of 65 characters', { format: 'pac', version: 'a'.repeat(65) }, null],
    ['a version of 64 characters', { format: 'vni', version: 'a'.repeat(64) }, 'kept'],
  ])('normalizeColorChoice of %s', (_name, value, out) => {
    expect(normalizeColorChoice(value)).toEqual(out === 'kept' ? value : out);
  });

  it.each([
    ['not an object', 'yes', null],
    ['an array', [], null],
    ['an empty object', {}, { enabled: false }],
    ['enabled as text', { enabled: 'true' }, { enabled: false }],
    [
      'every field',
      {
        enabled: true,
        position: { x: 0.5, y: 2 },
        ini: { 'virtualdmd stayontop': false, scale: 2, name: 'x' },
        color: { format: 'vni', version: 'v3' },
        emulator: 'zentolo',
      },
      {
        enabled: true,
        position: { x: 0.5, y: 1 },
        ini: { 'virtualdmd stayontop': 'false', scale: '2', name: 'x' },
        color: { format: 'vni', version: 'v3' },
        emulator: 'zentolo',
      },
    ],
    [
      'an ini with a boolean and an object',
      { enabled: true, ini: { on: true, nested: { a: 1 } } },
      { enabled: true, ini: { on: 'true' } },
    ],
    [
      'an ini with nothing usable, a bad position, colour and emulator',
      {
        enabled: true,
        ini: { a: null, b: [1] },
        position: { x: 'a', y: 0 },
        color: { format: 'x' },
        emulator: 'vpinmame',
      },
      { enabled: true },
    ],
  ])('normalizeTableDmd of %s', (_name, value, out) => {
    expect(normalizeTableDmd(value)).toEqual(out);
  });

  it('gives the table position or the default one', () => {
    expect(tableDmdPosition({ enabled: true, position: { x: 0.3, y: 0.4 } })).toEqual({
      x: 0.3,
      y: 0.4,
    });
    expect(tableDmdPosition({ enabled: true })).toEqual({ x: 0, y: 0 });
    expect(tableDmdPosition(null)).toEqual({ x: 0, y: 0 });
  });

  const colored: TableDmd = { enabled: true, color: { format: 'pac', version: 'v1' } };
  it.each([
    ['on with no user choice', colored, undefined, true],
    ['on with the user choice true', colored, true, true],
    ['off by the user', colored, false, false],
    ['without a colour set', { enabled: true }, true, false],
    ['with the DMD off', { ...colored, enabled: false }, true, false],
    ['without DMD settings', null, true, false],
  ] as const)('isColorDmdOn %s', (_name, dmd, choice, on) => {
    expect(isColorDmdOn(dmd, choice)).toBe(on);
  });
});

describe('the DMD launch settings', () => {
  const table: TableDmd = {
    enabled: true,
    position: { x: 0.25, y: 0.75 },
    ini: { 'virtualdmd stayontop': 'true' },
    emulator: 'zentolo',
  };

  it.each([
    ['the table position without override or fallback', undefined, null, { x: 0.25, y: 0.75 }],
    ['a valid override first', { x: 0.9, y: 0.1 }, { x: 0.5, y: 0.5 }, { x: 0.9, y: 0.1 }],
    ['an override normalised', { x: 3, y: -1 }, null, { x: 1, y: 0 }],
    [
      'the fallback when the override is invalid',
      { x: '1' },
      { x: 0.5, y: 0.5 },
      { x: 0.5, y: 0.5 },
    ],
  ])('takes %s', (_name, override, fallback, position) => {
    expect(buildDmdLaunchConfig(table, override, '/cache/colordmd', fallback)).toEqual({
      enabled: true,
      ...position,
      ini: { 'virtualdmd stayontop': 'true' },
      colorDir: '/cache/colordmd',
      display: null,
      emulator: 'zentolo',
    });
  });

  it('gives VPinMAME, an empty ini, no colour folder and the default position for a bare table', () => {
    expect(buildDmdLaunchConfig({ enabled: false }, null)).toEqual({
      enabled: false,
      x: 0,
      y: 0,
      ini: {},
      colorDir: null,
      display: null,
      emulator: 'vpinmame',
    });
    expect(buildDmdLaunchConfig(null, null).enabled).toBe(false);
  });

  it('copies the ini so that the launch cannot change the stored settings', () => {
    const config = buildDmdLaunchConfig(table, null);
    config.ini['extra'] = '1';
    expect(table.ini).toEqual({ 'virtualdmd stayontop': 'true' });
  });
});
