// The bindings in app.json, kept migrated and pushed to the native side, which presses
// VPX keys with them during a game.
import { nativeCommands } from '../native/commands';
import { getConfig, setConfig } from '../app-state/app-config';
import {
  cleanMappings,
  migrateAndAddDefaults,
  migrateLegacyKeys,
  type GamepadMappings,
} from './bindings';

// Rejects with the native text when the push fails.
export async function pushGamepadMappings(mappings: unknown): Promise<void> {
  await nativeCommands.syncGamepadMappings(cleanMappings(mappings));
}

export async function saveGamepadMappings(mappings: unknown): Promise<GamepadMappings> {
  const clean = cleanMappings(mappings);
  await setConfig('gamepad_mappings', clean);
  await pushGamepadMappings(clean);
  return clean;
}

// The stored bindings, migrated, with defaults for connected pads that have none; saved when
// that changed something, always pushed.
export async function ensureGamepadMappings(
  connectedUuids: readonly string[],
): Promise<GamepadMappings> {
  const stored: unknown = await getConfig('gamepad_mappings');
  const { mappings, changed } = migrateAndAddDefaults(stored ?? {}, connectedUuids);
  if (changed) await setConfig('gamepad_mappings', mappings);
  await pushGamepadMappings(mappings);
  return mappings;
}

export async function normalizeStoredGamepadMappings({
  sync = true,
}: { sync?: boolean } = {}): Promise<GamepadMappings> {
  const stored: unknown = await getConfig('gamepad_mappings');
  const mappings = migrateLegacyKeys(stored ?? {});
  if (JSON.stringify(cleanMappings(stored ?? {})) !== JSON.stringify(mappings)) {
    await setConfig('gamepad_mappings', mappings);
  }
  if (sync) await pushGamepadMappings(mappings);
  return mappings;
}
