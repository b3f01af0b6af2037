import { describe, expect, it } from 'vitest';
import { t } from '../i18n';
import type { PackageManifest } from '../native/types';
import { waitUntil } from '../test/wait';
import type { InstallBusEvent } from './install-bus';
import type { InstallCallbacks } from './install-pipeline';
import { createInstallQueue, installFailureText } from './install-queue';

const manifest = (code: string): PackageManifest => ({
  packageCode: code,
  packageName: code,
  version: '1',
  platform: 'vpx',
  createdAt: '2026-01-01',
  files: [],
});

// Each run waits until the test ends it, so that requests meet a running install.
function setup() {
  const events: [InstallBusEvent, string][] = [];
  const runs: { id: string; callbacks: InstallCallbacks; finish: (error?: unknown) => void }[] = [];
  const queue = createInstallQueue({
    run: (id, callbacks) =>
      new Promise<PackageManifest>((resolve, reject) => {
        runs.push({
          id,
          callbacks,
          finish: (error?: unknown) => {
            if (error === undefined) resolve(manifest(`code-${id}`));
            else reject(error);
          },
        });
      }),
    emit: (event, id) => events.push([event, id]),
    warn: () => undefined,
  });
  return { queue, events, runs };
}

describe('install queue', () => {
  it('runs two requested installs one after the other, with the progress of the running one', async () => {
    const { queue, events, runs } = setup();
    const first = queue.installGame(12);
    const second = queue.installGame('13');
    await waitUntil(() => runs.length === 1);
    expect(queue.running.value).toBe('12');
    expect(queue.waiting.value).toEqual(['13']);
    runs[0]?.callbacks.onStateChange?.('downloading');
    runs[0]?.callbacks.onProgress?.(37);
    expect([queue.state.value, queue.progress.value]).toEqual(['downloading', 37]);

    runs[0]?.finish();
    expect(await first).toBe(true);
    await waitUntil(() => runs.length === 2);
    expect(queue.running.value).toBe('13');
    expect(queue.waiting.value).toEqual([]);
    expect(queue.progress.value).toBeNull();
    runs[1]?.finish();
    expect(await second).toBe(true);
    expect(events).toEqual([
      ['gameInstallSucceeded', '12'],
      ['gameInstallSucceeded', '13'],
    ]);
    expect(queue.installed.value?.packageCode).toBe('code-13');
    expect(queue.state.value).toBe('success');
  });

  it.each([
    { name: 'the running game, as a number', running: '7', again: 7 },
    { name: 'the running game, as text with blanks', running: '7', again: ' 7 ' },
    { name: 'a waiting game', running: '7', again: '8', waiting: '8' },
  ])('refuses a second request for $name without a failure event', async (c) => {
    const { queue, events, runs } = setup();
    const first = queue.installGame(c.running);
    if (c.waiting !== undefined) void queue.installGame(c.waiting);
    await waitUntil(() => runs.length === 1);
    expect(await queue.installGame(c.again)).toBe(false);
    expect(events).toEqual([]);
    runs[0]?.finish();
    expect(await first).toBe(true);
    expect(events[0]).toEqual(['gameInstallSucceeded', c.running]);
  });

  it('goes on with the next install after a failure, and reports the failure text', async () => {
    const { queue, events, runs } = setup();
    const first = queue.installGame('1');
    const second = queue.installGame('2');
    await waitUntil(() => runs.length === 1);
    runs[0]?.finish('signature invalide');
    expect(await first).toBe(false);
    expect(queue.failed.value).toBe(true);
    expect(queue.state.value).toBe('signature invalide');
    await waitUntil(() => runs.length === 2);
    expect(queue.failed.value).toBe(false);
    runs[1]?.finish();
    expect(await second).toBe(true);
    expect(events).toEqual([
      ['gameInstallFailed', '1'],
      ['gameInstallSucceeded', '2'],
    ]);
  });

  it('refuses an empty id with a failure event', async () => {
    const { queue, events, runs } = setup();
    expect(await queue.installGame('  ')).toBe(false);
    expect(events).toEqual([['gameInstallFailed', '']]);
    expect(runs).toHaveLength(0);
  });

  it.each([
    { error: 'MD5 incorrect pour x', text: 'MD5 incorrect pour x' },
    { error: new Error('network down'), text: 'network down' },
    { error: { message: 'HTTP 404' }, text: 'HTTP 404' },
    { error: null, text: 'dialogs.install.states.installFailed' },
    { error: '', text: 'dialogs.install.states.installFailed' },
  ])('shows $error as "$text"', ({ error, text }) => {
    expect(installFailureText(error)).toBe(text.startsWith('dialogs.') ? t(text) : text);
  });
});
