// Which kind of controller a pad is, and how its inputs are named on it.

export type PadFamily = 'playstation' | 'xbox' | 'switch' | 'generic';

const vendorPrefixes: [string, PadFamily][] = [
  ['030000004c05', 'playstation'],
  ['030000005e04', 'xbox'],
  ['030000007e05', 'switch'],
];

const nameWords: [PadFamily, string[]][] = [
  [
    'playstation',
    ['dualsense', 'dualshock', 'playstation', 'ps5', 'ps4', 'ps3', 'wireless controller', 'sony'],
  ],
  ['xbox', ['xbox', 'xinput', 'microsoft', '8bitdo x']],
  ['switch', ['switch', 'joy-con', 'joycon', 'pro controller', 'nintendo']],
];

export function padFamily(name: string, uuid: string): PadFamily {
  const id = uuid.toLowerCase().split('-slot-')[0] ?? '';
  for (const [prefix, family] of vendorPrefixes) if (id.startsWith(prefix)) return family;
  const lower = name.trim().toLowerCase();
  for (const [family, words] of nameWords) {
    if (words.some((word) => lower.includes(word))) return family;
  }
  return 'generic';
}

// Catalogue keys under settings.gamepad.inputs.
const catalogueInputs = new Set([
  'South',
  'East',
  'North',
  'West',
  'C',
  'Z',
  'LeftTrigger',
  'LeftTrigger2',
  'RightTrigger',
  'RightTrigger2',
  'Select',
  'Start',
  'Mode',
  'LeftThumb',
  'RightThumb',
  'DPadUp',
  'DPadDown',
  'DPadLeft',
  'DPadRight',
  'LeftStickUp',
  'LeftStickDown',
  'LeftStickLeft',
  'LeftStickRight',
  'RightStickUp',
  'RightStickDown',
  'RightStickLeft',
  'RightStickRight',
]);

const playstationLabels: Record<string, string> = {
  South: '✕',
  East: '○',
  North: '△',
  West: '□',
  LeftTrigger: 'L1',
  RightTrigger: 'R1',
  LeftTrigger2: 'L2',
  RightTrigger2: 'R2',
  Mode: 'PS',
  LeftThumb: 'L3',
  RightThumb: 'R3',
  DPadUp: '↑',
  DPadDown: '↓',
  DPadLeft: '←',
  DPadRight: '→',
};

export function inputLabel(
  input: string,
  family: PadFamily,
  translate: (key: string) => string,
): string {
  if (family === 'playstation') {
    if (input === 'Select' || input === 'Start') {
      return translate(`settings.gamepad.inputs.playstation${input}`);
    }
    const own = playstationLabels[input];
    if (own !== undefined) return own;
  }
  return catalogueInputs.has(input) ? translate(`settings.gamepad.inputs.${input}`) : input;
}
