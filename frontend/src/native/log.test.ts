import { afterEach, describe, expect, it, vi } from 'vitest';
import { createFakeShim } from './fake-shim';
import logPluginSource from '../../../src/shell/log_plugin.cpp?raw';
import { attachConsole, debug, error, info, log, LogLevel, trace, warn } from './log';

function installShim(handler?: Parameters<typeof createFakeShim>[0]) {
  const shim = createFakeShim(handler);
  vi.stubGlobal('__TAVRIX__', shim);
  return shim;
}

// Forwarding is fire-and-forget: let the queued invocations run.
const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

describe('log', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('sends one line per call with its level', async () => {
    const shim = installShim();
    trace('t', 1);
    debug('d');
    info('i', { a: 1 });
    warn('w');
    error('e');
    await log(LogLevel.Info, 'placed', 'webview:app');
    await settle();
    expect(shim.calls).toEqual([
      { cmd: 'plugin:log|log', args: { level: 1, message: 't 1' } },
      { cmd: 'plugin:log|log', args: { level: 2, message: 'd' } },
      { cmd: 'plugin:log|log', args: { level: 3, message: 'i {"a":1}' } },
      { cmd: 'plugin:log|log', args: { level: 4, message: 'w' } },
      { cmd: 'plugin:log|log', args: { level: 5, message: 'e' } },
      { cmd: 'plugin:log|log', args: { level: 3, message: 'placed', target: 'webview:app' } },
    ]);
  });

  it('sends only keys the log plug-in of the shell reads', async () => {
    const shim = installShim();
    await log(LogLevel.Warn, 'm', 'webview:app');
    for (const key of Object.keys(shim.calls[0]?.args ?? {}))
      expect(logPluginSource, key).toContain(`args.find("${key}")`);
  });

  it('never throws from the console-like functions, even without the shim or when the call fails', async () => {
    expect(() => {
      info('no shim');
    }).not.toThrow();
    installShim(() => Promise.reject('log plug-in refused'));
    expect(() => {
      warn('refused');
    }).not.toThrow();
    await settle();
  });

  it('copies console lines into the log and keeps the console output until detached', async () => {
    const shim = installShim();
    const printed: string[] = [];
    const fakeConsole = {
      trace: (...args: unknown[]) => printed.push(`trace ${args.join(' ')}`),
      debug: (...args: unknown[]) => printed.push(`debug ${args.join(' ')}`),
      log: (...args: unknown[]) => printed.push(`log ${args.join(' ')}`),
      info: (...args: unknown[]) => printed.push(`info ${args.join(' ')}`),
      warn: (...args: unknown[]) => printed.push(`warn ${args.join(' ')}`),
      error: (...args: unknown[]) => printed.push(`error ${args.join(' ')}`),
    } as unknown as Console;

    const detach = attachConsole(fakeConsole);
    fakeConsole.log('hello', 2);
    fakeConsole.warn('careful');
    fakeConsole.error('broken');
    detach();
    fakeConsole.info('after');
    await settle();

    expect(printed).toEqual(['log hello 2', 'warn careful', 'error broken', 'info after']);
    expect(shim.calls.map((call) => call.args)).toEqual([
      { level: 3, message: 'hello 2' },
      { level: 4, message: 'careful' },
      { level: 5, message: 'broken' },
    ]);
  });
});
