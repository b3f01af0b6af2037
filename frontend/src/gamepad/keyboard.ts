// VPX stores its keys as DirectInput key codes; the page shows them by KeyboardEvent.code
// and by the label the key carries on an English or a French keyboard.
import { parseVpxIni, readVpxIni, vpxIniValue } from '../vpx-ini';
import { vpxActions } from './actions';

const letters = (codes: string) => Array.from(codes, (c) => `Key${c}`);

function scanTable(): Map<number, string> {
  const table = new Map<number, string>();
  const run = (first: number, names: readonly string[]) => {
    names.forEach((name, i) => table.set(first + i, name));
  };
  run(1, ['Escape']);
  run(
    2,
    ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0'].map((d) => `Digit${d}`),
  );
  run(12, ['Minus', 'Equal', 'Backspace', 'Tab']);
  run(16, letters('QWERTYUIOP'));
  run(26, ['BracketLeft', 'BracketRight', 'Enter', 'ControlLeft']);
  run(30, letters('ASDFGHJKL'));
  run(39, ['Semicolon', 'Quote', 'Backquote', 'ShiftLeft', 'Backslash']);
  run(44, letters('ZXCVBNM'));
  run(51, ['Comma', 'Period', 'Slash', 'ShiftRight', 'NumpadMultiply', 'AltLeft', 'Space']);
  run(58, ['CapsLock']);
  run(
    59,
    Array.from({ length: 10 }, (_, i) => `F${String(i + 1)}`),
  );
  run(69, ['NumLock', 'ScrollLock', 'Numpad7', 'Numpad8', 'Numpad9', 'NumpadSubtract']);
  run(75, ['Numpad4', 'Numpad5', 'Numpad6', 'NumpadAdd', 'Numpad1', 'Numpad2', 'Numpad3']);
  run(82, ['Numpad0', 'NumpadDecimal']);
  const rest: [number, string][] = [
    [87, 'F11'],
    [88, 'F12'],
    [156, 'NumpadEnter'],
    [157, 'ControlRight'],
    [181, 'NumpadDivide'],
    [184, 'AltRight'],
    [197, 'Pause'],
    [199, 'Home'],
    [200, 'ArrowUp'],
    [201, 'PageUp'],
    [203, 'ArrowLeft'],
    [205, 'ArrowRight'],
    [207, 'End'],
    [208, 'ArrowDown'],
    [209, 'PageDown'],
    [210, 'Insert'],
    [211, 'Delete'],
    [219, 'MetaLeft'],
    [220, 'MetaRight'],
    [221, 'ContextMenu'],
  ];
  for (const [code, name] of rest) table.set(code, name);
  return table;
}

const scanToName = scanTable();
const nameToScan = new Map(Array.from(scanToName, ([code, name]) => [name, code]));

// A scan code as decimal text or a number; anything else gives null.
export function keyNameForScanCode(code: unknown): string | null {
  const text =
    typeof code === 'number' ? String(code) : typeof code === 'string' ? code.trim() : '';
  if (!/^\d+$/.test(text)) return null;
  return scanToName.get(Number(text)) ?? null;
}

export function scanCodeForKeyName(name: string): number | null {
  return nameToScan.get(name) ?? null;
}

type KeyboardLanguage = 'fr' | 'en';

const englishLabels: Record<string, string> = {
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  Backspace: '⌫',
  Tab: 'Tab',
  BracketLeft: '[',
  BracketRight: ']',
  CapsLock: 'Caps',
  Semicolon: ';',
  Quote: "'",
  Enter: '↵',
  ShiftLeft: 'Shift',
  ShiftRight: 'Shift',
  Comma: ',',
  Period: '.',
  Slash: '/',
  ControlLeft: 'Ctrl',
  ControlRight: 'Ctrl',
  AltLeft: 'Alt',
  AltRight: 'Alt',
  Space: 'Space',
  ArrowLeft: '←',
  ArrowDown: '↓',
  ArrowUp: '↑',
  ArrowRight: '→',
};
for (const d of '1234567890') englishLabels[`Digit${d}`] = d;
for (const c of 'ABCDEFGHIJKLMNOPQRSTUVWXYZ') englishLabels[`Key${c}`] = c;

const frenchDigits = ['&', 'é', '"', "'", '(', '-', 'è', '_', 'ç', 'à'];
const frenchLabels: Record<string, string> = {
  ...englishLabels,
  ...Object.fromEntries(frenchDigits.map((label, i) => [`Digit${String((i + 1) % 10)}`, label])),
  KeyQ: 'A',
  KeyW: 'Z',
  KeyA: 'Q',
  KeyZ: 'W',
  BracketLeft: '^',
  BracketRight: '$',
  Semicolon: 'm',
  Quote: 'ù',
  KeyM: ',',
  Comma: ';',
  Period: ':',
  Slash: '!',
  Backquote: '²',
};

const layouts: Record<KeyboardLanguage, Record<string, string>> = {
  en: englishLabels,
  fr: frenchLabels,
};

const labelKeys: Record<string, string> = {
  Space: 'space',
  Enter: 'enter',
  Escape: 'escape',
  Backspace: 'backspace',
  Tab: 'tab',
  CapsLock: 'capsLock',
  ShiftLeft: 'shift',
  ShiftRight: 'shift',
  ControlLeft: 'control',
  ControlRight: 'control',
  AltLeft: 'alt',
  AltRight: 'alt',
  ArrowLeft: 'arrowLeft',
  ArrowRight: 'arrowRight',
  ArrowUp: 'arrowUp',
  ArrowDown: 'arrowDown',
  NumpadEnter: 'numpadEnter',
  NumpadAdd: 'numpadAdd',
  NumpadSubtract: 'numpadSubtract',
  NumpadMultiply: 'numpadMultiply',
  NumpadDivide: 'numpadDivide',
  NumpadDecimal: 'numpadDecimal',
};

export type Translate = (key: string) => string;

export function keyLabel(name: string, language: string, translate?: Translate): string {
  const layout = layouts[language === 'fr' ? 'fr' : 'en'];
  const own = layout[name];
  if (own !== undefined) return own;
  if (name.startsWith('Numpad') && name !== 'NumpadEnter') return name.slice('Numpad'.length);
  if (/^F\d+$/.test(name)) return name;
  const labelKey = labelKeys[name];
  if (labelKey !== undefined && translate !== undefined) {
    return translate(`settings.keyboard.keyLabels.${labelKey}`);
  }
  return name.replace(/^(Key|Digit)/, '');
}

// The keys that come in pairs: where a key is named alone (not drawn on the keyboard), its
// side tells the two apart.
const sidedLabelKeys: Record<string, string> = {
  ShiftLeft: 'shiftLeft',
  ShiftRight: 'shiftRight',
  ControlLeft: 'controlLeft',
  ControlRight: 'controlRight',
  AltLeft: 'altLeft',
  AltRight: 'altRight',
};

export function sidedKeyLabel(name: string, language: string, translate?: Translate): string {
  const sided = sidedLabelKeys[name];
  if (sided !== undefined && translate !== undefined) {
    return translate(`settings.keyboard.sidedKeyLabels.${sided}`);
  }
  return keyLabel(name, language, translate);
}

interface VisualKey {
  code: string;
  width: number;
}

const row = (...keys: (string | [string, number])[]): VisualKey[] =>
  keys.map((key) =>
    typeof key === 'string' ? { code: key, width: 1 } : { code: key[0], width: key[1] },
  );

const physicalRows: VisualKey[][] = [
  row('Backquote', ...Array.from('1234567890', (d) => `Digit${d}`), 'Minus', 'Equal', [
    'Backspace',
    2,
  ]),
  row(['Tab', 1.5], ...letters('QWERTYUIOP'), 'BracketLeft', 'BracketRight'),
  row(['CapsLock', 1.75], ...letters('ASDFGHJKL'), 'Semicolon', 'Quote', ['Enter', 1.25]),
  row(['ShiftLeft', 2.25], ...letters('ZXCVBNM'), 'Comma', 'Period', 'Slash', ['ShiftRight', 2.75]),
  row(
    ['ControlLeft', 1.25],
    ['AltLeft', 1.25],
    ['Space', 6.25],
    ['AltRight', 1.25],
    ['ControlRight', 1.25],
  ),
  row('ArrowLeft', 'ArrowDown', 'ArrowUp', 'ArrowRight'),
];

// Both layouts list the same physical keys; only their labels (keyLabel) differ.
export function visualKeyboard(): VisualKey[][] {
  return physicalRows.map((keys) => keys.map((key) => ({ ...key })));
}

export type VpxKeyValues = Record<string, string>;

// Each action's stored value in [Player], or "" when the key is missing.
export function vpxKeysFromIni(text: string): VpxKeyValues {
  const values = parseVpxIni(text);
  const keys: VpxKeyValues = {};
  for (const { key } of vpxActions) {
    const value = vpxIniValue(values, 'Player', key);
    // The ini reader turns a bare "true" into a boolean.
    keys[key] =
      typeof value === 'string'
        ? value
        : typeof value === 'number' || typeof value === 'boolean'
          ? String(value)
          : '';
  }
  return keys;
}

export async function readVpxKeys(): Promise<VpxKeyValues> {
  return vpxKeysFromIni(await readVpxIni());
}

// Key name -> the actions bound to it, in table order; unknown codes are skipped.
export function actionsByKeyName(keys: VpxKeyValues): Map<string, string[]> {
  const byName = new Map<string, string[]>();
  for (const { key } of vpxActions) {
    const name = keyNameForScanCode(keys[key] ?? '');
    if (name === null) continue;
    byName.set(name, [...(byName.get(name) ?? []), key]);
  }
  return byName;
}
