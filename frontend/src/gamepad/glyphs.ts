// Which glyph and which text show each controller input, per controller family, and the
// image addresses of each glyph at its four densities.
import { gamepadButtons } from './actions';
import type { PadFamily } from './pad-family';

export const glyphDensities = [50, 96, 150, 300] as const;
const densityScales: Readonly<Record<(typeof glyphDensities)[number], string>> = {
  50: '0.5x',
  96: '1x',
  150: '1.5x',
  300: '3x',
};

type GlyphTable = Readonly<Record<string, string>>;

export const familyGlyphs: Readonly<Record<Exclude<PadFamily, 'generic'>, GlyphTable>> = {
  playstation: {
    South: 'ps_x',
    East: 'ps_circle',
    North: 'ps_triangle',
    West: 'ps_square',
    LeftTrigger: 'ps_l1',
    RightTrigger: 'ps_r1',
    LeftTrigger2: 'ps_l2',
    RightTrigger2: 'ps_r2',
    Mode: 'ps_super',
  },
  xbox: {
    South: 'xb_a',
    East: 'xb_b',
    North: 'xb_y',
    West: 'xb_x',
    LeftTrigger: 'xb_lb',
    RightTrigger: 'xb_rb',
    LeftTrigger2: 'xb_lt',
    RightTrigger2: 'xb_rt',
    Select: 'xb_select',
    Start: 'xb_start',
    Mode: 'xb_super',
  },
  switch: {
    South: 'switch_b',
    East: 'switch_a',
    North: 'switch_x',
    West: 'switch_y',
    LeftTrigger: 'switch_l',
    RightTrigger: 'switch_r',
    LeftTrigger2: 'switch_zl',
    RightTrigger2: 'switch_zr',
    Select: 'switch_minus',
    Start: 'switch_plus',
    Mode: 'switch_super',
  },
};

export const genericGlyphs: GlyphTable = {
  Select: 'generic_select',
  Start: 'generic_start',
  LeftThumb: 'generic_l3',
  RightThumb: 'generic_r3',
  DPadUp: 'generic_dpad_up',
  DPadDown: 'generic_dpad_down',
  DPadLeft: 'generic_dpad_left',
  DPadRight: 'generic_dpad_right',
  LeftStickUp: 'generic_left_stick_up',
  LeftStickDown: 'generic_left_stick_down',
  LeftStickLeft: 'generic_left_stick_left',
  LeftStickRight: 'generic_left_stick_right',
  RightStickUp: 'generic_right_stick_up',
  RightStickDown: 'generic_right_stick_down',
  RightStickLeft: 'generic_right_stick_left',
  RightStickRight: 'generic_right_stick_right',
};

// Every input has a catalogue label under settings.gamepad.inputs.
const labelledInputs: ReadonlySet<string> = new Set(gamepadButtons);

// PlayStation words, under settings.gamepad.playstationInputs.
const playstationLabelled: ReadonlySet<string> = new Set([
  'South',
  'East',
  'North',
  'West',
  'LeftTrigger',
  'RightTrigger',
  'LeftTrigger2',
  'RightTrigger2',
  'Mode',
  'LeftThumb',
  'RightThumb',
  'DPadUp',
  'DPadDown',
  'DPadLeft',
  'DPadRight',
  'Select',
  'Start',
]);

export function glyphName(input: string, family: PadFamily): string | null {
  const table = family === 'generic' ? undefined : familyGlyphs[family];
  if (table !== undefined && Object.hasOwn(table, input)) return table[input] ?? null;
  return Object.hasOwn(genericGlyphs, input) ? (genericGlyphs[input] ?? null) : null;
}

export function inputLabel(
  input: string,
  family: PadFamily,
  translate: (key: string) => string,
): string {
  if (family === 'playstation' && playstationLabelled.has(input)) {
    return translate(`settings.gamepad.playstationInputs.${input}`);
  }
  if (labelledInputs.has(input)) return translate(`settings.gamepad.inputs.${input}`);
  return input;
}

// Each glyph stays a picture file, fetched when shown: inlined, the 196 of them would weigh on
// the script of every page that shows one.
const files = import.meta.glob<string>('../../../common/gamepad_icons/*.png', {
  eager: true,
  query: '?url&no-inline',
  import: 'default',
});

function fileGlyph(path: string): { name: string; dpi: number } | null {
  const match = /([a-z0-9_]+)\.(\d+)dpi\.png$/.exec(path);
  if (match === null) return null;
  return { name: match[1] ?? '', dpi: Number(match[2]) };
}

const glyphUrls = new Map<string, Map<number, string>>();
for (const [path, url] of Object.entries(files)) {
  const glyph = fileGlyph(path);
  if (glyph === null) continue;
  const densities = glyphUrls.get(glyph.name) ?? new Map<number, string>();
  densities.set(glyph.dpi, url);
  glyphUrls.set(glyph.name, densities);
}

export function glyphNames(): string[] {
  return Array.from(glyphUrls.keys()).sort();
}

interface GlyphSource {
  src: string;
  srcset: string;
}

export function glyphSource(name: string): GlyphSource | null {
  const densities = glyphUrls.get(name);
  const src = densities?.get(96);
  if (densities === undefined || src === undefined) return null;
  const srcset = glyphDensities
    .flatMap((dpi) => {
      const url = densities.get(dpi);
      return url === undefined ? [] : [`${url} ${densityScales[dpi]}`];
    })
    .join(', ');
  return { src, srcset };
}
