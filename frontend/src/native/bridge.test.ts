import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BridgeUnavailableError,
  Channel,
  currentLabel,
  drawsWithoutGpu,
  emit,
  hasBridge,
  invoke,
  listen,
  type BridgeEvent,
} from './bridge';
import { createFakeShim } from './fake-shim';
import { isWindowVisible, showCurrentWindow } from './window';

function installShim(shim: ReturnType<typeof createFakeShim>) {
  vi.stubGlobal('__TAVRIX__', shim);
  return shim;
}

describe('bridge without the shim', () => {
  it('says clearly that the page is not running inside the program', async () => {
    expect(hasBridge()).toBe(false);
    await expect(invoke('anything')).rejects.toBeInstanceOf(BridgeUnavailableError);
    await expect(invoke('anything')).rejects.toThrow(/window\.__TAVRIX__ is missing/);
    await expect(listen('e', () => undefined)).rejects.toBeInstanceOf(BridgeUnavailableError);
    await expect(showCurrentWindow()).rejects.toBeInstanceOf(BridgeUnavailableError);
    expect(() => currentLabel()).toThrow(BridgeUnavailableError);
    expect(() => new Channel(() => undefined)).toThrow(BridgeUnavailableError);
  });
});

describe('bridge over the shim', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('tells a view that draws without a GPU from one that draws with it or does not say', () => {
    const cases = [
      { rendering: undefined, want: false },
      { rendering: 'gpu', want: false },
      { rendering: 'software', want: true },
    ] as const;
    for (const { rendering, want } of cases) {
      const shim = createFakeShim();
      installShim(rendering === undefined ? shim : { ...shim, rendering });
      expect(drawsWithoutGpu(), String(rendering)).toBe(want);
    }
    vi.unstubAllGlobals();
    expect(drawsWithoutGpu()).toBe(false);
  });

  it('resolves with the native value and passes the arguments through', async () => {
    const shim = installShim(createFakeShim(() => Promise.resolve({ ok: [1, 2] })));
    expect(hasBridge()).toBe(true);
    await expect(invoke<{ ok: number[] }>('get_thing', { id: 7 })).resolves.toEqual({
      ok: [1, 2],
    });
    expect(shim.calls).toEqual([{ cmd: 'get_thing', args: { id: 7 } }]);
  });

  it('rejects with the native error text unchanged, as a plain string', async () => {
    const cases = [
      'Command no_such_command not found',
      '',
      'Fichier introuvable : « C:\\Tables\\été.vpx »',
    ];
    for (const text of cases) {
      installShim(createFakeShim(() => Promise.reject(text)));
      const caught: unknown = await invoke('x').then(
        () => 'resolved',
        (reason: unknown) => reason,
      );
      expect(caught).toBe(text);
    }
  });

  it('delivers events to listeners until they unlisten', async () => {
    const shim = installShim(createFakeShim());
    const seen: BridgeEvent<{ n: number }>[] = [];
    const unlisten = await listen<{ n: number }>('ping', (message) => seen.push(message));
    shim.deliver('ping', { n: 1 });
    shim.deliver('other', { n: 2 });
    unlisten();
    shim.deliver('ping', { n: 3 });
    expect(seen).toEqual([{ event: 'ping', payload: { n: 1 } }]);
  });

  it('sends emit through the event plug-in', async () => {
    const shim = installShim(createFakeShim());
    await emit('hello', { a: 1 });
    expect(shim.calls).toEqual([
      { cmd: 'plugin:event|emit', args: { event: 'hello', payload: { a: 1 } } },
    ]);
  });

  it('serialises a channel as the shim reference inside the arguments', () => {
    installShim(createFakeShim());
    const channel = new Channel<number>(() => undefined);
    expect(JSON.stringify({ onProgress: channel })).toBe(
      `{"onProgress":"__CHANNEL__:${String(channel.id)}"}`,
    );
  });

  it('shows and queries the window of its own label', async () => {
    const shim = installShim(
      createFakeShim(
        (cmd) => Promise.resolve(cmd === 'plugin:window|is_visible' ? true : null),
        'dmd',
      ),
    );
    await showCurrentWindow();
    await expect(isWindowVisible()).resolves.toBe(true);
    expect(shim.calls).toEqual([
      { cmd: 'plugin:window|show', args: { label: 'dmd' } },
      { cmd: 'plugin:window|is_visible', args: { label: 'dmd' } },
    ]);
  });
});
