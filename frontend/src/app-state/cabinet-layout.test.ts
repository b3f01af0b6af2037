import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DisplayInfo } from '../native/types';
import { resetAppConfigForTests } from './app-config';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { resetCabinetLayoutForTests, useCabinetLayout } from './cabinet-layout';
import { viewStateFromIni } from '../placement/view-state';
import { slowMachine } from '../test/wait';

const displays: DisplayInfo[] = [
  { index: 0, left: 0, top: 0, width: 1920, height: 1080, primary: false },
  { index: 1, left: 1920, top: 0, width: 1080, height: 1920, primary: true },
];

describe('the view state read from VPinballX.ini', () => {
  it.each([
    ['cabinet on a known display', '[Player]\nBGSet=1\nDisplay=0\n', displays, 'cabinet', 0],
    ['desktop with spaces', '[Player]\nBGSet = 0\nDisplay= 1\n', displays, 'desktop', 1],
    [
      'an unknown display gives the primary',
      '[Player]\nBGSet=1\nDisplay=5\n',
      displays,
      'cabinet',
      1,
    ],
    [
      'no primary gives the first',
      '[Player]\nDisplay=9\n',
      [{ index: 4, left: 0, top: 0, width: 800, height: 600, primary: false }],
      'desktop',
      4,
    ],
    ['an empty list gives 0', '[Player]\nDisplay=3\n', [], 'desktop', 0],
    ['BGSet that is not a whole number', '[Player]\nBGSet=1.5\n', displays, 'desktop', 1],
    ['BGSet in another section', '[Video]\nBGSet=1\n', displays, 'desktop', 1],
    ['section and keys in other case', '[player]\nbgset=1\ndisplay=0\n', displays, 'cabinet', 0],
    [
      'no list: a stored display is kept',
      '[Player]\nBGSet=1\nDisplay=3\n',
      undefined,
      'cabinet',
      3,
    ],
    ['no list: a negative display gives 0', '[Player]\nDisplay=-1\n', undefined, 'desktop', 0],
    ['no list: a display that is text gives 0', '[Player]\nDisplay=two\n', undefined, 'desktop', 0],
    ['an empty file', '', undefined, 'desktop', 0],
  ] as const)('%s', (_name, text, list, mode, display) => {
    expect(viewStateFromIni(text, list)).toEqual({ mode, display });
  });
});

describe('the cabinet layout composable', () => {
  let shim: FakeStoreShim;
  let ini: string | Error;
  const layout = useCabinetLayout();

  function install(stored: Record<string, unknown> = {}): void {
    shim = createFakeStoreShim(stored, (cmd) =>
      cmd === 'read_vpx_config_ini'
        ? ini instanceof Error
          ? Promise.reject(ini.message)
          : Promise.resolve(ini)
        : Promise.resolve(null),
    );
    window.__TAVRIX__ = shim;
  }

  beforeEach(() => {
    ini = '[Player]\nBGSet=1\n';
    resetAppConfigForTests();
    resetCabinetLayoutForTests();
    install();
  });

  afterEach(() => {
    delete window.__TAVRIX__;
  });

  it('reads the stored layout normalised and writes it normalised', async () => {
    install({ cabinet_layout: { hud: { x: 4, y: 0.5, display: 1 }, dmd: 'bad' } });
    expect(await layout.getLayout()).toEqual({
      hud: { x: 1, y: 0.5, display: 1 },
      dmd: { x: 0, y: 0, display: null },
    });
    await layout.setLayout({
      hud: { x: 0.5, y: -1, display: -2 },
      dmd: { x: 0, y: 1, display: 0 },
    });
    expect(shim.entries['cabinet_layout']).toEqual({
      hud: { x: 0.5, y: 0, display: null },
      dmd: { x: 0, y: 1, display: 0 },
    });
  });

  it('reads an unreadable ini as the desktop view', async () => {
    ini = new Error('no file');
    expect(await layout.viewState()).toEqual({ mode: 'desktop', display: 0 });
    expect(await layout.isCabinet()).toBe(false);
    ini = '[Player]\nBGSet=1\n';
    expect(await layout.isCabinet()).toBe(true);
  });

  it('keeps, ignores and forgets per-table HUD anchors', async () => {
    await layout.setHudPosition('afm', { x: 0.2, y: 1.4, display: 1 });
    await layout.setHudPosition('afm', { x: 'left', y: 0 });
    await layout.setHudPosition('mm', { x: 0, y: 0, display: null });
    expect(await layout.getHudPosition('afm')).toEqual({ x: 0.2, y: 1, display: 1 });
    expect(await layout.getHudPosition('none')).toBeNull();
    expect(await layout.getHudPosition('constructor')).toBeNull();
    await layout.resetHudPosition('afm');
    expect(shim.entries['hud_positions_cabinet']).toEqual({ mm: { x: 0, y: 0, display: null } });
  });

  it('gives the table anchor, else the layout HUD, in the cabinet view only', async () => {
    install({
      cabinet_layout: { hud: { x: 0, y: 1, display: null }, dmd: { x: 0, y: 0, display: null } },
      hud_positions_cabinet: { afm: { x: 0.5, y: 0.5, display: 2 } },
    });
    expect(await layout.hudForLaunch('afm')).toEqual({ x: 0.5, y: 0.5, display: 2 });
    expect(await layout.hudForLaunch('mm')).toEqual({ x: 0, y: 1, display: null });
    ini = '[Player]\nBGSet=0\n';
    expect(await layout.hudForLaunch('afm')).toBeNull();
  });

  it('remembers a HUD dragged in a cabinet game for that table only', async () => {
    const listen = vi.spyOn(shim, 'listen');
    await layout.hudForLaunch('afm');
    await layout.hudForLaunch('afm');
    expect(listen).toHaveBeenCalledTimes(1);

    shim.deliver('HUD_MOVED', { x: 0.25, y: 0.75, display: null });
    shim.deliver('HUD_MOVED', { x: 'bad', y: 0 });
    await vi.waitFor(() => {
      expect(shim.entries['hud_positions_cabinet']).toEqual({
        afm: { x: 0.25, y: 0.75, display: null },
      });
    }, slowMachine);

    // The desktop view forgets the table: a later move is not stored.
    ini = '[Player]\nBGSet=0\n';
    await layout.hudForLaunch('mm');
    shim.deliver('HUD_MOVED', { x: 1, y: 1, display: null });
    await layout.setHudPosition('flush', { x: 0, y: 0, display: null });
    expect(shim.entries['hud_positions_cabinet']).toEqual({
      afm: { x: 0.25, y: 0.75, display: null },
      flush: { x: 0, y: 0, display: null },
    });
  });

  it('stores moves that come quickly one after the other without losing any', async () => {
    await layout.hudForLaunch('afm');
    await Promise.all([
      layout.setHudPosition('a', { x: 0, y: 0, display: null }),
      layout.setHudPosition('b', { x: 1, y: 1, display: null }),
    ]);
    shim.deliver('HUD_MOVED', { x: 0.5, y: 0.5, display: 0 });
    await vi.waitFor(() => {
      expect(Object.keys(shim.entries['hud_positions_cabinet'] as object).sort()).toEqual([
        'a',
        'afm',
        'b',
      ]);
    }, slowMachine);
  });

  it('tries the listener again on the next launch after a failed registration', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const listen = vi
      .spyOn(shim, 'listen')
      .mockRejectedValueOnce('listen refused')
      .mockResolvedValue(() => undefined);
    expect(await layout.hudForLaunch('afm')).toEqual({ x: 1, y: 0, display: null });
    expect(warn).toHaveBeenCalledWith('[hud] cannot listen for HUD moves', 'listen refused');
    await layout.hudForLaunch('afm');
    await layout.hudForLaunch('afm');
    expect(listen).toHaveBeenCalledTimes(2);
  });
});
