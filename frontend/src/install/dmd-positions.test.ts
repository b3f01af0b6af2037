import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstalledTable } from '../app-state/installation-manifest';
import { resetCabinetLayoutForTests } from '../app-state/cabinet-layout';
import { resetAppConfigForTests } from '../app-state/app-config';
import { createFakeStoreShim } from '../test/fake-store-shim';
import {
  getPosition,
  launchFor,
  resetPosition,
  setColorChoice,
  setPosition,
} from './dmd-positions';

const entry: InstalledTable = {
  code: 'afm',
  name: 'Attack from Mars',
  brand: '',
  year: '',
  version: '1',
  image: '',
  tableAuthor: null,
  dmd: { enabled: true, position: { x: 0.25, y: 0.75 }, ini: { scale: '2' } },
  hasNvram: false,
  files: [],
};

function shim(stored: Record<string, unknown>, ini: string) {
  const fake = createFakeStoreShim(stored, (cmd) =>
    Promise.resolve(cmd === 'read_vpx_config_ini' ? ini : null),
  );
  vi.stubGlobal('__TAVRIX__', fake);
  return fake;
}

beforeEach(() => {
  resetAppConfigForTests();
  resetCabinetLayoutForTests();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('DMD launch settings', () => {
  it('gives nothing without a VPinMAME path', async () => {
    shim({}, '');
    expect(await launchFor(entry, null, () => undefined)).toBeNull();
  });

  it.each([
    {
      name: 'the table’s own position on the desktop',
      stored: {},
      ini: '[Player]\nBGSet = 0\n',
      position: { x: 0.25, y: 0.75 },
      display: null,
    },
    {
      name: 'the saved desktop position',
      stored: { dmd_positions: { afm: { x: 0.5, y: 0.1 } } },
      ini: '',
      position: { x: 0.5, y: 0.1 },
      display: null,
    },
    {
      name: 'the cabinet layout’s DMD in cabinet mode',
      stored: {
        dmd_positions: { afm: { x: 0.5, y: 0.1 } },
        cabinet_layout: { hud: { x: 1, y: 0, display: null }, dmd: { x: 0.9, y: 0.2, display: 2 } },
      },
      ini: '[Player]\nBGSet = 1\n',
      position: { x: 0.9, y: 0.2 },
      display: 2,
    },
  ])('places the DMD at $name', async ({ stored, ini, position, display }) => {
    shim(stored, ini);
    const launch = await launchFor(entry, '/vpm/Setup64.exe', () => undefined);
    expect(launch).toEqual({
      vpxVpmDir: '/vpm/Setup64.exe',
      dmd: {
        enabled: true,
        ...position,
        ini: { scale: '2' },
        colorDir: null,
        display,
        emulator: 'vpinmame',
      },
    });
  });

  it('launches without Color DMD when its fetch fails', async () => {
    const fake = shim({}, '');
    const lines: string[] = [];
    const colored: InstalledTable = {
      ...entry,
      dmd: { enabled: true, color: { format: 'pac', version: '2' } },
    };
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.stubGlobal('fetch', () => Promise.resolve(new Response('{}', { status: 404 })));
    const launch = await launchFor(colored, '/vpm/Setup64.exe', (message) => lines.push(message));
    expect(launch?.dmd.colorDir).toBeNull();
    expect(lines).toEqual(['Color DMD unavailable, launching without it']);
    expect(fake.calls.some((c) => c.cmd === 'cached_color_dmd')).toBe(true);

    await setColorChoice('afm', false);
    fake.calls.length = 0;
    await launchFor(colored, '/vpm/Setup64.exe', () => undefined);
    expect(fake.calls.some((c) => c.cmd === 'cached_color_dmd')).toBe(false);
  });

  it('keeps valid positions per mode and forgets them on reset', async () => {
    shim({}, '');
    await setPosition('afm', { x: 2, y: 0.5 }, true);
    await setPosition('afm', { x: Number.NaN, y: 0 }, false);
    expect(await getPosition('afm', true)).toEqual({ x: 1, y: 0.5 });
    expect(await getPosition('afm', false)).toBeNull();
    await resetPosition('afm', true);
    expect(await getPosition('afm', true)).toBeNull();
  });
});
