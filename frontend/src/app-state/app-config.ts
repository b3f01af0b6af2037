// The settings file app.json: its keys with their defaults, and the one accessor every
// part of the page reads and writes settings through.
import { startStoreEntries } from '../native/bridge';
import { loadStore, type StoreFile } from '../native/store';
import { normalizeInstallationManifest, type InstalledTable } from './installation-manifest';
import type { AnchorPosition, BindingValue } from '../native/types';
import type { CabinetLayout } from '../placement/table-dmd';

interface AppConfig {
  isFirstRun: boolean;
  hasCompletedAppTour: boolean;
  apiKey: string | null;
  colorScheme: 'dark' | 'light';
  locale: 'fr' | 'en';
  consoleMode: boolean;
  consoleDisplayMode: 'fullscreen' | 'windowed';
  consoleSounds: boolean;
  consoleReducedMotion: boolean;
  vpx_is_standalone: boolean;
  vpx_base_dir: string | null;
  vpx_tables_dir: string | null;
  vpx_vpm_dir: string | null;
  vpx_roms_dir: string | null;
  framework_dll_reinstall_version: number | null;
  installation_manifest: InstalledTable[];
  gamepad_mappings: Record<string, Record<string, BindingValue>>;
  lastPlayedTableCode: string | null;
  lastPlayedAt: string | null;
  favoriteTables: string[];
  dmd_positions: Record<string, AnchorPosition>;
  dmd_color_choices: Record<string, unknown>;
  dmd_positions_cabinet: Record<string, AnchorPosition>;
  cabinet_layout: CabinetLayout;
  hud_positions_cabinet: Record<string, AnchorPosition>;
  // By the player's game-server id, then by peer.
  chat_read_marks: Record<string, Record<string, string>>;
}

export type AppConfigKey = keyof AppConfig;

const appConfigFile = 'app.json';

function appConfigDefaults(): AppConfig {
  return {
    isFirstRun: true,
    hasCompletedAppTour: false,
    apiKey: null,
    colorScheme: 'dark',
    locale: 'fr',
    consoleMode: false,
    consoleDisplayMode: 'fullscreen',
    consoleSounds: true,
    consoleReducedMotion: false,
    vpx_is_standalone: false,
    vpx_base_dir: null,
    vpx_tables_dir: null,
    vpx_vpm_dir: null,
    vpx_roms_dir: null,
    framework_dll_reinstall_version: null,
    installation_manifest: [],
    gamepad_mappings: {},
    lastPlayedTableCode: null,
    lastPlayedAt: null,
    favoriteTables: [],
    dmd_positions: {},
    dmd_color_choices: {},
    dmd_positions_cabinet: {},
    cabinet_layout: { hud: { x: 1, y: 0, display: null }, dmd: { x: 0, y: 0, display: null } },
    hud_positions_cabinet: {},
    chat_read_marks: {},
  };
}

// Every caller shares one open store: the shell answers the same file for every load.
let opened: Promise<StoreFile> | undefined;

function store(): Promise<StoreFile> {
  opened ??= loadStore(appConfigFile, {
    defaults: appConfigDefaults() as unknown as Record<string, unknown>,
    autoSave: true,
  }).catch((error: unknown) => {
    opened = undefined;
    throw error;
  });
  return opened;
}

// What the file held when this document started, as the shell handed it over, until the
// start is over or something is written: the start's reads then need no call.
let startEntries: Record<string, unknown> | undefined = startStoreEntries(appConfigFile);

// For tests: forget the open store so that the next call loads again.
export function resetAppConfigForTests(): void {
  opened = undefined;
  startEntries = startStoreEntries(appConfigFile);
}

export function endStartConfig(): void {
  startEntries = undefined;
}

// A stored value is returned as it is, null included; a key with no value at all gives
// the fallback, by default the key's own default.
export async function getConfig<K extends AppConfigKey>(
  key: K,
  fallback: AppConfig[K] = appConfigDefaults()[key],
): Promise<AppConfig[K]> {
  const value = await (await store()).get<AppConfig[K]>(key);
  return value === undefined ? fallback : value;
}

// getConfig for the page's start: the value the file held when the document started, while
// the shell handed it over and nothing has been written since; otherwise read as getConfig.
export async function getStartConfig<K extends AppConfigKey>(
  key: K,
  fallback: AppConfig[K] = appConfigDefaults()[key],
): Promise<AppConfig[K]> {
  if (startEntries === undefined) return getConfig(key, fallback);
  return startValue(startEntries, key, fallback);
}

// getStartConfig's value without waiting: undefined where no entries were handed over (or the
// start is over), so that the value is a store read away.
export function startConfigNow<K extends AppConfigKey>(key: K): AppConfig[K] | undefined {
  if (startEntries === undefined) return undefined;
  return startValue(startEntries, key, appConfigDefaults()[key]);
}

function startValue<K extends AppConfigKey>(
  entries: Record<string, unknown>,
  key: K,
  fallback: AppConfig[K],
): AppConfig[K] {
  if (!Object.hasOwn(entries, key)) return fallback;
  return structuredClone(entries[key]) as AppConfig[K];
}

export async function setConfig<K extends AppConfigKey>(
  key: K,
  value: AppConfig[K],
): Promise<void> {
  endStartConfig();
  await (await store()).set(key, value);
}

export async function saveConfig(): Promise<void> {
  await (await store()).save();
}

export async function resetConfig(): Promise<void> {
  endStartConfig();
  const file = await store();
  await file.reset();
  await file.save();
}

async function getInstallationManifest(): Promise<InstalledTable[]> {
  return normalizeInstallationManifest(await getConfig('installation_manifest'));
}

async function saveInstallationManifest(list: InstalledTable[]): Promise<void> {
  endStartConfig();
  const file = await store();
  await file.set('installation_manifest', normalizeInstallationManifest(list));
  await file.save();
}

export async function normalizePersistedInstallationManifest(): Promise<InstalledTable[]> {
  const stored = await getConfig('installation_manifest');
  const normalized = normalizeInstallationManifest(stored);
  if (JSON.stringify(stored) !== JSON.stringify(normalized)) {
    await saveInstallationManifest(normalized);
  }
  return normalized;
}

export async function addTableToManifest(entry: InstalledTable): Promise<void> {
  const list = await getInstallationManifest();
  const code = entry.code.trim();
  const index = list.findIndex((item) => item.code === code);
  if (index >= 0) list[index] = entry;
  else list.push(entry);
  await saveInstallationManifest(list);
}

export async function removeTableFromManifest(entry: Pick<InstalledTable, 'code'>): Promise<void> {
  const code = entry.code.trim();
  const list = await getInstallationManifest();
  await saveInstallationManifest(list.filter((item) => item.code !== code));
}
