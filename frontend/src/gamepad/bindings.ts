// The controller bindings kept in app.json under gamepad_mappings: pad key -> VPX action ->
// button names. Cleaning gives every reader the same shape; the migration turns the keys
// older versions wrote into today's pad keys.
import { vpxActions } from './actions';

type PadBindings = Record<string, string[]>;
export type GamepadMappings = Record<string, PadBindings>;

const legacyKey = /^([0-9a-f]+)-slot-(\d+)$/i;

export function isLegacyPadKey(key: string): boolean {
  return legacyKey.test(key);
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// A stored binding value as a list of names: a text alone, or the texts of a list.
export function bindingList(value: unknown): string[] {
  if (typeof value === 'string') return value === '' ? [] : [value];
  if (Array.isArray(value)) {
    return value.filter((item): item is string => typeof item === 'string' && item !== '');
  }
  return [];
}

// Known actions only, in table order, without empty lists.
export function cleanPad(pad: unknown): PadBindings {
  const source = isObject(pad) ? pad : {};
  const clean: PadBindings = {};
  for (const { key } of vpxActions) {
    const list = bindingList(source[key]);
    if (list.length > 0) clean[key] = list;
  }
  return clean;
}

export function cleanMappings(mappings: unknown): GamepadMappings {
  const source = isObject(mappings) ? mappings : {};
  const clean: GamepadMappings = {};
  for (const [pad, bindings] of Object.entries(source)) clean[pad] = cleanPad(bindings);
  return clean;
}

// Pad b's names appended to pad a's, each action without repeats.
function mergePads(a: unknown, b: unknown): PadBindings {
  const left = cleanPad(a);
  const right = cleanPad(b);
  const merged: PadBindings = {};
  for (const { key } of vpxActions) {
    const list = [...(left[key] ?? [])];
    for (const name of right[key] ?? []) if (!list.includes(name)) list.push(name);
    if (list.length > 0) merged[key] = list;
  }
  return cleanPad(merged);
}

// The first action (other than skip) whose list holds the button.
export function actionForButton(
  pad: PadBindings | undefined,
  button: string,
  skip: string | null = null,
): string | null {
  if (pad === undefined) return null;
  for (const { key } of vpxActions) {
    if (key !== skip && (pad[key] ?? []).includes(button)) return key;
  }
  return null;
}

function hasAnyBinding(pad: unknown): boolean {
  return Object.keys(cleanPad(pad)).length > 0;
}

export function defaultPadBindings(): PadBindings {
  return cleanPad({
    LFlipKey: ['LeftTrigger'],
    RFlipKey: ['RightTrigger'],
    PlungerKey: ['South'],
    LockbarKey: ['North'],
    StartGameKey: ['Start'],
    AddCreditKey: ['Select'],
    LTiltKey: ['LeftStickLeft'],
    RTiltKey: ['LeftStickRight'],
    CTiltKey: ['LeftStickUp'],
    TableUpKey: ['DPadUp'],
    TableDownKey: ['DPadDown'],
  });
}

// "<hex>-slot-<n>" keys become "<hex>" for the lowest slot and "<hex>#<r>" for the r-th next.
export function migrateLegacyKeys(mappings: unknown): GamepadMappings {
  const clean = cleanMappings(mappings);
  const legacy = new Map<string, { slot: number; bindings: PadBindings }[]>();
  const result: GamepadMappings = {};
  for (const [key, bindings] of Object.entries(clean)) {
    const match = legacyKey.exec(key);
    if (match === null) {
      result[key] = bindings;
      continue;
    }
    const uuid = (match[1] ?? '').toLowerCase();
    const entries = legacy.get(uuid) ?? [];
    entries.push({ slot: Number(match[2]), bindings });
    legacy.set(uuid, entries);
  }
  for (const [uuid, entries] of legacy) {
    entries.sort((a, b) => a.slot - b.slot);
    entries.forEach((entry, rank) => {
      const key = rank === 0 ? uuid : `${uuid}#${String(rank)}`;
      result[key] = mergePads(result[key], entry.bindings);
    });
  }
  return cleanMappings(result);
}

interface MigratedMappings {
  mappings: GamepadMappings;
  changed: boolean;
}

// Migrated, with the defaults given to every connected pad that has no binding at all.
export function migrateAndAddDefaults(
  mappings: unknown,
  connectedUuids: readonly string[],
): MigratedMappings {
  const migrated = migrateLegacyKeys(mappings);
  let changed = JSON.stringify(cleanMappings(mappings)) !== JSON.stringify(migrated);
  for (const uuid of connectedUuids) {
    if (!hasAnyBinding(migrated[uuid])) {
      migrated[uuid] = defaultPadBindings();
      changed = true;
    }
  }
  return { mappings: cleanMappings(migrated), changed };
}
