// The API key holder with its one-time move out of web storage, and the device id.
import { getStartConfig, setConfig } from '../app-state/app-config';

export const legacyKeyStorageKey = 'auth_token';
export const deviceIdStorageKey = 'device_id';

let apiKey: string | null = null;

export function setApiKey(key: string | null): void {
  apiKey = key === '' ? null : key;
}

export function getApiKey(): string | null {
  return apiKey;
}

// app.json is a file the user may edit: anything but a text is no key.
async function storedApiKey(): Promise<string | null> {
  const stored: unknown = await getStartConfig('apiKey');
  return typeof stored === 'string' && stored !== '' ? stored : null;
}

async function loadApiKey(): Promise<string | null> {
  setApiKey(await storedApiKey());
  return apiKey;
}

function webStorage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

// Older versions kept the key in web storage; it moves to app.json once, and a key that
// app.json already holds wins.
export async function loadApiKeyWithMigration(
  storage: Storage | null = webStorage(),
): Promise<void> {
  const legacy = storage?.getItem(legacyKeyStorageKey) ?? null;
  if (legacy === null) {
    await loadApiKey();
    return;
  }
  const stored = await storedApiKey();
  if (stored === null) await setConfig('apiKey', legacy);
  storage?.removeItem(legacyKeyStorageKey);
  setApiKey(stored ?? legacy);
}

export function getDeviceId(storage: Storage | null = webStorage()): string | null {
  const value = storage?.getItem(deviceIdStorageKey) ?? null;
  return value === '' ? null : value;
}

export function setDeviceId(value: string, storage: Storage | null = webStorage()): void {
  storage?.setItem(deviceIdStorageKey, value);
}
