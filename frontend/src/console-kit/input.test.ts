import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory, type Router } from 'vue-router';
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import { createAppRouter } from '../router';
import { useAppState } from '../app-state/app-state';
import { consoleKeyActions, consolePadActions, type ConsoleAction } from './actions';
import { useConsoleActionRegistry } from './action-registry';
import { useConsoleMode } from '../app-state/console-mode';
import { useConsoleShell } from './console-shell';
import { useConsoleFocus } from './focus';
import { setPhysicalTypingSink, setPrimaryActionRunner, useConsoleInput } from './input';
import { createRepeater, repeatDelayMs, repeatIntervalMs } from './repeater';
import * as sounds from '../ui/sounds';
import { slowMachine } from '../test/wait';

// These tests navigate but show no page.
vi.mock('../router/routes', async (importOriginal) => {
  const { blankRouteViews } = await import('../test/blank-route-views');
  return blankRouteViews(await importOriginal<typeof import('../router/routes')>());
});

describe('the repeater', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('acts at once, again after 350 ms, then every 130 ms until released', () => {
    const seen: ConsoleAction[] = [];
    const repeater = createRepeater((action) => seen.push(action));
    repeater.press('p:pad:DPadDown', 'down');
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(repeatDelayMs - 1);
    expect(seen).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(seen).toHaveLength(2);
    vi.advanceTimersByTime(repeatIntervalMs - 1);
    expect(seen).toHaveLength(2);
    vi.advanceTimersByTime(1);
    expect(seen).toHaveLength(3);
    vi.advanceTimersByTime(repeatIntervalMs * 2);
    expect(seen).toHaveLength(5);
    repeater.release('p:pad:DPadDown');
    expect(repeater.isHeld('p:pad:DPadDown')).toBe(false);
    vi.advanceTimersByTime(5000);
    expect(seen).toEqual(['down', 'down', 'down', 'down', 'down']);
  });

  it('acts once for a held button whose action does not repeat, and once per held id', () => {
    const seen: ConsoleAction[] = [];
    const repeater = createRepeater((action) => seen.push(action));
    repeater.press('p:pad:South', 'confirm');
    expect(repeater.isHeld('p:pad:South')).toBe(false);
    repeater.press('k:ArrowDown', 'down');
    repeater.press('k:ArrowDown', 'down');
    vi.advanceTimersByTime(2000);
    expect(seen.filter((a) => a === 'confirm')).toHaveLength(1);
    expect(seen.filter((a) => a === 'down')).toHaveLength(1 + 1 + Math.floor((2000 - 350) / 130));
  });
});

// Each test's store listens on the window; the listeners go when the test ends.
const windowListeners: [string, EventListenerOrEventListenerObject][] = [];
const addListener = window.addEventListener.bind(window);

function recordWindowListeners(): void {
  vi.spyOn(window, 'addEventListener').mockImplementation(
    (type: string, listener: EventListenerOrEventListenerObject | null, options?: unknown) => {
      if (listener === null) return;
      windowListeners.push([type, listener]);
      addListener(type, listener, options as AddEventListenerOptions);
    },
  );
}

afterEach(() => {
  for (const [type, listener] of windowListeners.splice(0)) {
    window.removeEventListener(type, listener);
  }
});

interface Harness {
  shim: FakeShim;
  router: Router;
  moves: string[];
  pinia: Pinia;
}

let current: Harness | null = null;
// Stores of the running test: a late promise of an earlier test may switch the active pinia.
let testPinia: Pinia = createPinia();

async function consoleAt(path: string): Promise<Harness> {
  const shim = createFakeShim();
  vi.stubGlobal('__TAVRIX__', shim);
  const pinia = createPinia();
  setActivePinia(pinia);
  testPinia = pinia;
  useAppState(testPinia).isBooted = true;
  useConsoleMode(testPinia).active = true;
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push(path);
  const moves: string[] = [];
  const focus = useConsoleFocus(testPinia);
  vi.spyOn(focus, 'move').mockImplementation((direction) => {
    moves.push(direction);
  });
  vi.spyOn(focus, 'activate').mockImplementation(() => {
    moves.push('activate');
  });
  vi.spyOn(focus, 'jump').mockImplementation((delta) => {
    moves.push(`jump ${String(delta)}`);
  });
  const input = useConsoleInput(testPinia);
  recordWindowListeners();
  input.start(router);
  await vi.waitFor(() => {
    expect(input.isListening).toBe(true);
  }, slowMachine);
  current = { shim, router, moves, pinia };
  return current;
}

const pad = (shim: FakeShim, kind: string, uuid: string, button?: string) => {
  shim.deliver('gamepad-event', { kind, gamepad_id: 0, uuid, button, name: 'Pad' });
};

function key(type: 'keydown' | 'keyup', value: string, init: KeyboardEventInit = {}) {
  const event = new KeyboardEvent(type, { key: value, cancelable: true, ...init });
  window.dispatchEvent(event);
  return event;
}

describe('console input', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    vi.spyOn(sounds, 'playRefusal');
    vi.spyOn(sounds, 'playBack');
    vi.spyOn(sounds, 'playOpen');
    vi.spyOn(sounds, 'playClose');
  });
  afterEach(() => {
    if (current !== null) useConsoleInput(current.pinia).releaseAll();
    current = null;
    vi.useRealTimers();
    setPhysicalTypingSink(null);
    setPrimaryActionRunner(null);
  });

  it('maps every pad button and key of its tables', () => {
    expect(consolePadActions).toEqual({
      DPadUp: 'up',
      DPadDown: 'down',
      DPadLeft: 'left',
      DPadRight: 'right',
      LeftStickUp: 'up',
      LeftStickDown: 'down',
      LeftStickLeft: 'left',
      LeftStickRight: 'right',
      South: 'confirm',
      East: 'back',
      West: 'x',
      North: 'y',
      LeftTrigger: 'tabPrev',
      RightTrigger: 'tabNext',
      LeftTrigger2: 'pagePrev',
      RightTrigger2: 'pageNext',
      Start: 'menu',
      Mode: 'menu',
      Select: 'view',
    });
    expect(Object.keys(consoleKeyActions).sort()).toEqual(
      [
        'ArrowUp',
        'ArrowDown',
        'ArrowLeft',
        'ArrowRight',
        'Enter',
        ' ',
        'Escape',
        'Backspace',
        'x',
        'X',
        'y',
        'Y',
        'PageUp',
        'q',
        'Q',
        'PageDown',
        'e',
        'E',
        'Home',
        'End',
        'Tab',
        'F1',
        'F2',
      ].sort(),
    );
  });

  it('repeats a held D-pad direction with the exact timing and stops on release', async () => {
    const { shim, moves } = await consoleAt('/console/home');
    pad(shim, 'button_pressed', 'pad-a', 'DPadDown');
    expect(moves).toEqual(['down']);
    vi.advanceTimersByTime(349);
    expect(moves).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(moves).toHaveLength(2);
    vi.advanceTimersByTime(130);
    expect(moves).toHaveLength(3);
    pad(shim, 'button_released', 'pad-a', 'DPadDown');
    vi.advanceTimersByTime(1000);
    expect(moves).toHaveLength(3);
  });

  it('repeats two pads independently: releasing one leaves the other running', async () => {
    const { shim, moves } = await consoleAt('/console/home');
    pad(shim, 'button_pressed', 'pad-a', 'DPadDown');
    vi.advanceTimersByTime(100);
    pad(shim, 'button_pressed', 'pad-b', 'DPadDown');
    expect(moves).toHaveLength(2);
    vi.advanceTimersByTime(400);
    pad(shim, 'button_released', 'pad-a', 'DPadDown');
    // A at 0, 350, 480; B at 100, 450.
    expect(moves).toHaveLength(5);
    vi.advanceTimersByTime(300);
    // Only B goes on: 580, 710.
    expect(moves).toHaveLength(7);
  });

  it('stops what a pad held when it disconnects, and only that pad', async () => {
    const { shim, moves } = await consoleAt('/console/home');
    const input = useConsoleInput(testPinia);
    pad(shim, 'button_pressed', 'pad-a', 'DPadDown');
    pad(shim, 'button_pressed', 'pad-a', 'LeftStickLeft');
    pad(shim, 'button_pressed', 'pad-b', 'DPadUp');
    pad(shim, 'disconnected', 'pad-a');
    expect(input.isHeld('p:pad-a:DPadDown')).toBe(false);
    expect(input.isHeld('p:pad-a:LeftStickLeft')).toBe(false);
    expect(input.isHeld('p:pad-b:DPadUp')).toBe(true);
    moves.length = 0;
    vi.advanceTimersByTime(1000);
    expect(moves.every((m) => m === 'up')).toBe(true);
    expect(moves.length).toBeGreaterThan(0);
  });

  it('ignores the system key repeat and makes its own', async () => {
    const { moves } = await consoleAt('/console/home');
    const down = key('keydown', 'ArrowDown');
    expect(down.defaultPrevented).toBe(true);
    key('keydown', 'ArrowDown', { repeat: true });
    key('keydown', 'ArrowDown', { repeat: true });
    expect(moves).toEqual(['down']);
    vi.advanceTimersByTime(350);
    expect(moves).toEqual(['down', 'down']);
    key('keyup', 'ArrowDown');
    vi.advanceTimersByTime(1000);
    expect(moves).toHaveLength(2);
  });

  it('leaves keys alone in a text field, with Ctrl held, and unmapped keys', async () => {
    const { moves } = await consoleAt('/console/home');
    const field = document.createElement('input');
    document.body.append(field);
    const typed = new KeyboardEvent('keydown', { key: 'x', bubbles: true, cancelable: true });
    field.dispatchEvent(typed);
    expect(typed.defaultPrevented).toBe(false);
    expect(key('keydown', 'ArrowDown', { ctrlKey: true }).defaultPrevented).toBe(false);
    expect(key('keydown', 'a').defaultPrevented).toBe(false);
    expect(moves).toEqual([]);
    field.remove();
  });

  it('prevents the release of a confirm key so that it does not click twice', async () => {
    await consoleAt('/console/home');
    key('keydown', 'Enter');
    expect(key('keyup', 'Enter').defaultPrevented).toBe(true);
    expect(key('keyup', 'ArrowDown').defaultPrevented).toBe(false);
  });

  it('hands physical typing to the open virtual keyboard', async () => {
    const { moves } = await consoleAt('/console/home');
    const typed: string[] = [];
    setPhysicalTypingSink({
      isOpen: () => true,
      type: (text) => typed.push(text),
      backspace: () => typed.push('<bs>'),
      submit: () => typed.push('<enter>'),
    });
    for (const value of ['x', ' ', 'Backspace', 'Enter']) key('keydown', value);
    // Escape falls through to the actions: back.
    key('keydown', 'Escape');
    expect(typed).toEqual(['x', ' ', '<bs>', '<enter>']);
    expect(moves).toEqual([]);
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
  });

  const blockers: { name: string; block: (pinia: Pinia) => void }[] = [
    {
      name: 'console mode is off',
      block: (pinia) => {
        useConsoleMode(pinia).active = false;
      },
    },
    {
      name: 'console mode is suspended',
      block: (pinia) => {
        useConsoleMode(pinia).suspended = true;
      },
    },
    {
      name: 'the application is not booted',
      block: (pinia) => {
        useAppState(pinia).isBooted = false;
      },
    },
    {
      name: 'the boot intro plays',
      block: (pinia) => {
        useConsoleInput(pinia).suspend('boot-intro');
      },
    },
    {
      name: 'a solo game is starting or running',
      block: (pinia) => {
        useConsoleInput(pinia).blockWhile(() => true);
      },
    },
    {
      name: 'an online match game runs',
      block: (pinia) => {
        let matchInPlay = false;
        useConsoleInput(pinia).blockWhile(() => matchInPlay);
        matchInPlay = true;
      },
    },
  ];

  it.each(blockers)('handles no action while $name', async ({ block }) => {
    const { shim, moves, pinia } = await consoleAt('/console/home');
    block(pinia);
    pad(shim, 'button_pressed', 'pad-a', 'DPadDown');
    pad(shim, 'button_pressed', 'pad-a', 'East');
    pad(shim, 'button_pressed', 'pad-a', 'Start');
    key('keydown', 'ArrowUp');
    vi.advanceTimersByTime(1000);
    expect(moves).toEqual([]);
    expect(sounds.playRefusal).not.toHaveBeenCalled();
    expect(sounds.playOpen).not.toHaveBeenCalled();
    expect(useConsoleShell(pinia).menuOpen).toBe(false);
  });

  it('drops repeats once a game starts while a direction is held', async () => {
    const { shim, moves } = await consoleAt('/console/home');
    let inPlay = false;
    useConsoleInput(testPinia).blockWhile(() => inPlay);
    pad(shim, 'button_pressed', 'pad-a', 'DPadRight');
    inPlay = true;
    vi.advanceTimersByTime(1000);
    expect(moves).toEqual(['right']);
  });

  it('handles nothing outside the console tree', async () => {
    const { shim, moves, router } = await consoleAt('/console/home');
    useConsoleMode(testPinia).suspended = true;
    await router.push('/setup');
    pad(shim, 'button_pressed', 'pad-a', 'DPadDown');
    expect(moves).toEqual([]);
  });

  it('resumes the audio once, on the first accepted action', async () => {
    const resume = vi.spyOn(sounds, 'resumeAudio');
    const { shim } = await consoleAt('/console/home');
    expect(useConsoleInput(testPinia).audioUnlocked).toBe(false);
    pad(shim, 'button_pressed', 'pad-a', 'South');
    pad(shim, 'button_pressed', 'pad-a', 'West');
    expect(resume).toHaveBeenCalledTimes(1);
    expect(useConsoleInput(testPinia).audioUnlocked).toBe(true);
  });

  it('routes an action to the top scope handler before the default', async () => {
    const { moves } = await consoleAt('/console/home');
    const focus = useConsoleFocus(testPinia);
    focus.setPageScope('page-test', '/console/home');
    const handled: string[] = [];
    useConsoleActionRegistry(testPinia).add({
      uid: 'a-test',
      scopeId: 'page-test',
      actions: { down: { handler: () => handled.push('down') }, x: { label: 'Only a hint' } },
    });
    useConsoleInput(testPinia).trigger('down');
    useConsoleInput(testPinia).trigger('x');
    expect(handled).toEqual(['down']);
    expect(moves).toEqual([]);
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
  });

  it('runs the notification primary action on Y, but not while a modal is open', async () => {
    await consoleAt('/console/home');
    const runs: string[] = [];
    setPrimaryActionRunner(() => {
      runs.push('run');
      return true;
    });
    const focus = useConsoleFocus(testPinia);
    focus.setPageScope('page-y', '/console/home');
    useConsoleActionRegistry(testPinia).add({
      uid: 'a-y',
      scopeId: 'page-y',
      actions: { y: { label: 'Page Y', handler: () => runs.push('page') } },
    });
    useConsoleInput(testPinia).trigger('y');
    focus.pushScope('modal-y');
    useConsoleInput(testPinia).trigger('y');
    expect(runs).toEqual(['run']);
  });

  it.each([
    { action: 'confirm', moves: ['activate'] },
    { action: 'pagePrev', moves: ['jump -5'] },
    { action: 'pageNext', moves: ['jump 5'] },
    { action: 'left', moves: ['left'] },
  ] as const)('defaults $action to the focus engine', async ({ action, moves: expected }) => {
    const { moves } = await consoleAt('/console/home');
    useConsoleInput(testPinia).trigger(action);
    expect(moves).toEqual(expected);
  });

  it('toggles the side menu and the notification panel with their sounds', async () => {
    await consoleAt('/console/home');
    const input = useConsoleInput(testPinia);
    const shell = useConsoleShell(testPinia);
    input.trigger('menu');
    expect(shell.menuOpen).toBe(true);
    expect(sounds.playOpen).toHaveBeenCalledTimes(1);
    input.trigger('view');
    expect([shell.menuOpen, shell.notificationsOpen]).toEqual([false, true]);
    input.trigger('view');
    expect(shell.notificationsOpen).toBe(false);
    expect(sounds.playClose).toHaveBeenCalledTimes(1);
    useConsoleFocus(testPinia).pushScope('modal-dialog');
    input.trigger('menu');
    expect(shell.menuOpen).toBe(false);
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
  });

  it('goes back from a deeper page and refuses on a top-level page or in a modal', async () => {
    const { router } = await consoleAt('/console/home');
    const input = useConsoleInput(testPinia);
    input.trigger('back');
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
    expect(router.currentRoute.value.path).toBe('/console/home');
    await router.push('/console/table/afm');
    input.trigger('back');
    expect(sounds.playBack).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => {
      expect(router.currentRoute.value.path).toBe('/console/home');
    }, slowMachine);
    await router.push('/console/table/afm');
    useConsoleFocus(testPinia).pushScope('modal-back');
    input.trigger('back');
    expect(sounds.playRefusal).toHaveBeenCalledTimes(2);
    expect(router.currentRoute.value.path).toBe('/console/table/afm');
  });

  it('stops every repeat on suspend and on window blur', async () => {
    const { shim, moves } = await consoleAt('/console/home');
    const input = useConsoleInput(testPinia);
    pad(shim, 'button_pressed', 'pad-a', 'DPadDown');
    input.suspend('gamepad-capture');
    input.resume('gamepad-capture');
    key('keydown', 'ArrowUp');
    window.dispatchEvent(new Event('blur'));
    vi.advanceTimersByTime(1000);
    expect(moves).toEqual(['down', 'up']);
  });

  it('logs a failed gamepad listener and still takes keys', async () => {
    const shim = createFakeShim();
    shim.listen = () => Promise.reject(new Error('no events'));
    vi.stubGlobal('__TAVRIX__', shim);
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const pinia = createPinia();
    setActivePinia(pinia);
    testPinia = pinia;
    useAppState(testPinia).isBooted = true;
    useConsoleMode(testPinia).active = true;
    const router = createAppRouter(pinia, createMemoryHistory());
    await router.push('/console/home');
    const move = vi.spyOn(useConsoleFocus(testPinia), 'move').mockImplementation(() => undefined);
    const input = useConsoleInput(testPinia);
    recordWindowListeners();
    input.start(router);
    await vi.waitFor(() => {
      expect(errors).toHaveBeenCalledWith(
        '[console-input] Failed to register gamepad listener: no events',
      );
    }, slowMachine);
    expect(input.isListening).toBe(false);
    key('keydown', 'ArrowLeft');
    expect(move).toHaveBeenCalledWith('left');
  });
});
