// The controller family of a pad, from its identity: the vendor in its SDL GUID first, then
// words of its name.
export type PadFamily = 'playstation' | 'xbox' | 'switch' | 'generic';

const guidPrefixes: readonly [string, PadFamily][] = [
  ['030000004c05', 'playstation'],
  ['030000005e04', 'xbox'],
  ['030000007e05', 'switch'],
];

const nameWords: readonly [PadFamily, readonly string[]][] = [
  [
    'playstation',
    ['dualsense', 'dualshock', 'playstation', 'ps5', 'ps4', 'ps3', 'wireless controller', 'sony'],
  ],
  ['xbox', ['xbox', 'xinput', 'microsoft', '8bitdo x']],
  ['switch', ['switch', 'joy-con', 'joycon', 'pro controller', 'nintendo']],
];

// SDL keeps a checksum of the device name in GUID bytes 2-3 and the version in bytes 12-13;
// like the native mapping lookup, the family test reads the GUID with both zeroed.
export function familyGuidKey(uuid: string): string {
  let key = uuid.toLowerCase();
  const slot = key.indexOf('-slot-');
  if (slot !== -1) key = key.slice(0, slot);
  const guid = key.slice(0, 32);
  if (/^[0-9a-f]{32}$/.test(guid)) {
    key = `${guid.slice(0, 4)}0000${guid.slice(8, 24)}0000${guid.slice(28)}${key.slice(32)}`;
  }
  return key;
}

export function padFamily(name: string, uuid: string): PadFamily {
  const key = familyGuidKey(uuid);
  for (const [prefix, family] of guidPrefixes) if (key.startsWith(prefix)) return family;
  const lower = name.trim().toLowerCase();
  for (const [family, words] of nameWords) {
    if (words.some((word) => lower.includes(word))) return family;
  }
  return 'generic';
}
