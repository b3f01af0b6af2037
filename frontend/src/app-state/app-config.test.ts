import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import {
  addTableToManifest,
  endStartConfig,
  getConfig,
  getStartConfig,
  normalizePersistedInstallationManifest,
  removeTableFromManifest,
  resetAppConfigForTests,
  setConfig,
} from './app-config';
import { useAppState } from './app-state';
import { normalizeInstallationManifest, type InstalledTable } from './installation-manifest';
import { createFakeStoreShim } from '../test/fake-store-shim';
import { loadApiKeyWithMigration, getApiKey } from '../api/credentials';
import { useConsolePreferences } from '../console-kit/console-preferences';
import { useColorScheme } from './color-scheme';
import { useConsoleMode } from './console-mode';
import { useLocale } from './locale';

function table(code: string, extra: Partial<InstalledTable> = {}): InstalledTable {
  return {
    code,
    name: code,
    brand: 'b',
    year: '1990',
    version: '1',
    image: '',
    tableAuthor: null,
    dmd: null,
    hasNvram: false,
    files: [],
    ...extra,
  };
}

function install(stored: Record<string, unknown> = {}) {
  const shim = createFakeStoreShim(stored);
  vi.stubGlobal('__TAVRIX__', shim);
  return shim;
}

beforeEach(() => {
  resetAppConfigForTests();
  setActivePinia(createPinia());
});

describe('settings store app.json', () => {
  it('reads the defaults on a fresh profile', async () => {
    install();
    expect(await getConfig('isFirstRun')).toBe(true);
    expect(await getConfig('locale')).toBe('fr');
    expect(await getConfig('colorScheme')).toBe('dark');
    expect(await getConfig('apiKey')).toBeNull();
    expect(await getConfig('cabinet_layout')).toEqual({
      hud: { x: 1, y: 0, display: null },
      dmd: { x: 0, y: 0, display: null },
    });
  });

  it('opens app.json once, with every default and automatic saving', async () => {
    const shim = install();
    await Promise.all([getConfig('locale'), getConfig('consoleMode'), getConfig('apiKey')]);
    const loads = shim.calls.filter((c) => c.cmd === 'plugin:store|load');
    expect(loads).toHaveLength(1);
    const options = loads[0]?.args?.['options'] as { defaults: object; autoSave: boolean };
    expect(loads[0]?.args?.['path']).toBe('app.json');
    expect(options.autoSave).toBe(true);
    expect(Object.keys(options.defaults)).toHaveLength(26);
  });

  it('returns a stored null as a value and the fallback only for a key with no value', async () => {
    const shim = install({ apiKey: null, locale: 'en' });
    expect(await getConfig('apiKey', 'fallback')).toBeNull();
    expect(await getConfig('locale')).toBe('en');
    Reflect.deleteProperty(shim.entries, 'vpx_base_dir');
    expect(await getConfig('vpx_base_dir', 'C:/VPX/VPinballX64.exe')).toBe(
      'C:/VPX/VPinballX64.exe',
    );
  });

  it('writes one key', async () => {
    const shim = install();
    await setConfig('consoleSounds', false);
    expect(shim.entries['consoleSounds']).toBe(false);
  });
});

describe('installation manifest', () => {
  const cases: {
    name: string;
    stored: unknown;
    codes: string[];
    first?: Partial<InstalledTable>;
  }[] = [
    {
      name: 'a padded code, a duplicate and an entry without code',
      stored: [
        { ...table('a'), code: ' a ', tableAuthor: undefined },
        table('b'),
        { ...table('a'), name: 'x', tableAuthor: undefined },
        { name: 'no code' },
      ],
      codes: ['a', 'b'],
      first: { code: 'a', name: 'x', tableAuthor: null },
    },
    { name: 'a value that is not a list', stored: { a: 1 }, codes: [] },
    {
      name: 'a duplicate at the end',
      stored: [table('a'), table('b'), table('b', { name: 'y' })],
      codes: ['a', 'b'],
    },
    { name: 'a blank code', stored: [table('  '), table('c')], codes: ['c'] },
    {
      name: 'a dmd that is not an object',
      stored: [table('d', { dmd: 'x' as never })],
      codes: ['d'],
      first: { dmd: null },
    },
  ];
  for (const c of cases) {
    it(`normalises ${c.name}`, () => {
      const list = normalizeInstallationManifest(c.stored);
      expect(list.map((entry) => entry.code)).toEqual(c.codes);
      if (c.first) expect(list[0]).toMatchObject(c.first);
    });
  }

  it('writes a repaired list back, and leaves a clean one alone', async () => {
    const shim = install({ installation_manifest: [table('a'), table('a', { name: 'z' })] });
    expect((await normalizePersistedInstallationManifest()).map((t) => t.name)).toEqual(['z']);
    expect(shim.saves).toBe(1);
    await normalizePersistedInstallationManifest();
    expect(shim.saves).toBe(1);
  });

  it('replaces a table in place, appends a new one, and removes by code', async () => {
    const shim = install({ installation_manifest: [table('a'), table('b')] });
    await addTableToManifest(table('a', { name: 'new a' }));
    await addTableToManifest(table('c'));
    expect((shim.entries['installation_manifest'] as InstalledTable[]).map((t) => t.name)).toEqual([
      'new a',
      'b',
      'c',
    ]);
    await removeTableFromManifest({ code: 'b' });
    expect((shim.entries['installation_manifest'] as InstalledTable[]).map((t) => t.code)).toEqual([
      'a',
      'c',
    ]);
  });

  it('keeps appState in step with the file', async () => {
    install({ installation_manifest: [table('a')] });
    const appState = useAppState();
    await appState.addTableToInstallationManifest(table('b'));
    expect(appState.installationManifest.map((t) => t.code)).toEqual(['a', 'b']);
    await appState.removeTableFromInstallationManifest(table('a'));
    expect(appState.installationManifest.map((t) => t.code)).toEqual(['b']);
  });

  it('records the last played table with the time it was chosen', async () => {
    const shim = install();
    const appState = useAppState();
    const before = Date.now();
    await appState.setLastPlayedTableCode('afm');
    expect(shim.entries['lastPlayedTableCode']).toBe('afm');
    const at = Date.parse(String(shim.entries['lastPlayedAt']));
    expect(at).toBeGreaterThanOrEqual(before - 1);
    await appState.loadLastPlayedTableCode();
    expect(appState.lastPlayedTableCode).toBe('afm');
  });
});

describe("the start's reads", () => {
  // The shell hands the page app.json's entries at document start.
  function installWithStart(entries: Record<string, unknown>, path = 'app.json') {
    const shim = createFakeStoreShim(entries);
    vi.stubGlobal('__TAVRIX__', { ...shim, startStore: { path, entries } });
    resetAppConfigForTests();
    return shim;
  }
  const storeCalls = (shim: ReturnType<typeof createFakeStoreShim>) =>
    shim.calls.filter((c) => c.cmd.startsWith('plugin:store|'));

  it('come from what the shell handed over, with the defaults for keys the file lacks', async () => {
    const shim = installWithStart({ locale: 'en', apiKey: null, consoleMode: true });
    expect(await getStartConfig('locale')).toBe('en');
    expect(await getStartConfig('apiKey')).toBeNull();
    expect(await getStartConfig('consoleMode')).toBe(true);
    expect(await getStartConfig('colorScheme')).toBe('dark');
    expect(await getStartConfig('consoleDisplayMode', 'windowed')).toBe('windowed');
    expect(storeCalls(shim)).toEqual([]);
  });

  it('start the page with no call to the store', async () => {
    const shim = installWithStart({
      colorScheme: 'light',
      locale: 'en',
      consoleMode: true,
      consoleDisplayMode: 'windowed',
      consoleSounds: false,
      apiKey: 'key-1',
    });
    await Promise.all([
      useColorScheme().init(),
      useLocale().init(),
      useConsoleMode().init(),
      useConsolePreferences().init(),
      loadApiKeyWithMigration(null),
    ]);
    expect(storeCalls(shim)).toEqual([]);
    expect(useColorScheme().scheme).toBe('light');
    expect(useLocale().locale).toBe('en');
    expect(useConsoleMode().active).toBe(true);
    expect(useConsoleMode().displayMode).toBe('windowed');
    expect(useConsolePreferences().sounds).toBe(false);
    expect(getApiKey()).toBe('key-1');
  });

  it('read a "__proto__" entry as an entry, never as where the other keys come from', async () => {
    // The shell hands the entries as JSON text that the page parses: the key is an own key.
    const entries = JSON.parse('{"__proto__": {"colorScheme": "light"}, "locale": "en"}') as Record<
      string,
      unknown
    >;
    const shim = installWithStart(entries);
    expect(Object.getPrototypeOf(entries)).toBe(Object.prototype);
    expect(await getStartConfig('colorScheme')).toBe('dark');
    expect(await getStartConfig('locale')).toBe('en');
    expect(storeCalls(shim)).toEqual([]);
  });

  it('go to the store once the start is over, after a write, or for another file', async () => {
    let shim = installWithStart({ locale: 'en' });
    endStartConfig();
    expect(await getStartConfig('locale')).toBe('en');
    expect(storeCalls(shim).map((c) => c.cmd)).toEqual(['plugin:store|load', 'plugin:store|get']);

    shim = installWithStart({ locale: 'en' });
    await setConfig('locale', 'fr');
    expect(await getStartConfig('locale')).toBe('fr');

    shim = installWithStart({ locale: 'en' }, 'other.json');
    expect(await getStartConfig('locale')).toBe('en');
    expect(storeCalls(shim).map((c) => c.cmd)).toContain('plugin:store|get');
  });
});
