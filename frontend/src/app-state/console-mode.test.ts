import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { resetAppConfigForTests } from './app-config';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { useConsoleMode } from './console-mode';
import { slowMachine } from '../test/wait';

let windowCalls: string[];

function shimWith(stored: Record<string, unknown>, fail: string | null = null): FakeStoreShim {
  windowCalls = [];
  const shim = createFakeStoreShim(stored, (cmd, args) => {
    if (cmd.startsWith('plugin:window|set_')) {
      const op = cmd.slice('plugin:window|set_'.length);
      windowCalls.push(`${op}=${String(args?.['value'])}`);
      if (op === fail) return Promise.reject('window gone');
    }
    return Promise.resolve(null);
  });
  vi.stubGlobal('__TAVRIX__', shim);
  return shim;
}

beforeEach(() => {
  resetAppConfigForTests();
  setActivePinia(createPinia());
  document.documentElement.className = '';
  document.body.className = '';
  document.documentElement.style.colorScheme = '';
});

const isConsole = () =>
  [document.documentElement, document.body].map((el) => el.classList.contains('console-mode'));

describe('console mode', () => {
  it.each([
    { stored: {}, calls: ['fullscreen=false', 'decorations=false'], on: false },
    { stored: { consoleMode: true }, calls: ['fullscreen=true', 'decorations=false'], on: true },
    {
      stored: { consoleMode: true, consoleDisplayMode: 'windowed' },
      calls: ['fullscreen=false', 'decorations=true'],
      on: true,
    },
    {
      stored: { consoleMode: true, consoleDisplayMode: 'sideways' },
      calls: ['fullscreen=false', 'decorations=false'],
      on: true,
    },
    { stored: { consoleMode: 'yes' }, calls: ['fullscreen=false', 'decorations=false'], on: false },
  ])('starts from $stored', async ({ stored, calls, on }) => {
    shimWith(stored);
    const mode = useConsoleMode();
    await mode.init();
    expect(mode.ready).toBe(true);
    expect(windowCalls).toEqual(calls);
    expect(isConsole()).toEqual([on, on]);
    expect(document.documentElement.style.colorScheme).toBe(on ? 'dark' : '');
    expect(mode.consumeIntro()).toBe(on);
    expect(mode.consumeIntro()).toBe(false);
  });

  it('starts the page without waiting for the window, whose calls are already sent', async () => {
    windowCalls = [];
    const answers: (() => void)[] = [];
    const shim = createFakeStoreShim({ consoleMode: true }, (cmd, args) => {
      if (!cmd.startsWith('plugin:window|set_')) return Promise.resolve(null);
      windowCalls.push(`${cmd.slice('plugin:window|set_'.length)}=${String(args?.['value'])}`);
      return new Promise((resolve) => {
        answers.push(() => {
          resolve(null);
        });
      });
    });
    vi.stubGlobal('__TAVRIX__', shim);
    const mode = useConsoleMode();
    await mode.start();
    expect(mode.active).toBe(true);
    expect(isConsole()).toEqual([true, true]);
    await vi.waitFor(() => {
      expect(windowCalls).toEqual(['fullscreen=true', 'decorations=false']);
    });
    expect(mode.ready).toBe(false);
    for (const answer of answers) answer();
    await vi.waitFor(() => {
      expect(mode.ready).toBe(true);
    });
  });

  it('arms the intro only when turned on from the desktop, and stores each change', async () => {
    const shim = shimWith({});
    const mode = useConsoleMode();
    await mode.init();
    windowCalls.length = 0;
    await mode.setActive(true);
    expect(shim.entries['consoleMode']).toBe(true);
    expect(mode.consumeIntro()).toBe(true);
    await mode.setActive(true);
    expect(mode.consumeIntro()).toBe(false);
    await mode.setActive(false);
    await mode.setActive(true);
    expect(mode.consumeIntro()).toBe(true);
    expect(windowCalls).toEqual([
      'fullscreen=true',
      'decorations=false',
      'fullscreen=true',
      'decorations=false',
      'fullscreen=false',
      'decorations=false',
      'fullscreen=true',
      'decorations=false',
    ]);
  });

  it('leaves fullscreen while suspended and comes back on resume; off clears the suspension', async () => {
    shimWith({ consoleMode: true });
    const mode = useConsoleMode();
    await mode.init();
    windowCalls.length = 0;
    mode.suspend();
    mode.suspend();
    await vi.waitFor(() => {
      expect(windowCalls).toEqual(['fullscreen=false', 'decorations=false']);
    }, slowMachine);
    expect([mode.effectiveActive, isConsole()]).toEqual([false, [false, false]]);
    mode.resume();
    await vi.waitFor(() => {
      expect(windowCalls).toHaveLength(4);
    }, slowMachine);
    expect(windowCalls.slice(2)).toEqual(['fullscreen=true', 'decorations=false']);
    mode.suspend();
    await mode.setActive(false);
    expect([mode.active, mode.suspended]).toEqual([false, false]);
  });

  it('stores a display mode changed on the desktop without showing it', async () => {
    const shim = shimWith({});
    const mode = useConsoleMode();
    await mode.init();
    windowCalls.length = 0;
    await mode.setDisplayMode('windowed');
    expect(shim.entries['consoleDisplayMode']).toBe('windowed');
    expect(windowCalls).toEqual(['fullscreen=false', 'decorations=false']);
    await mode.setActive(true);
    expect(windowCalls.slice(2)).toEqual(['fullscreen=false', 'decorations=true']);
  });

  it.each(['fullscreen', 'decorations'])(
    'logs a failed %s call and still switches and stores the mode',
    async (failing) => {
      const shim = shimWith({}, failing);
      const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const mode = useConsoleMode();
      await mode.init();
      errors.mockClear();
      windowCalls.length = 0;
      await mode.setActive(true);
      expect(errors.mock.calls).toEqual([
        ['[console-mode] applyConsoleModeFullscreen(true, fullscreen) failed: window gone'],
      ]);
      // The other window call is still made.
      expect(windowCalls).toEqual(['fullscreen=true', 'decorations=false']);
      expect([mode.effectiveActive, shim.entries['consoleMode']]).toEqual([true, true]);
    },
  );
});
