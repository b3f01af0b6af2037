import { describe, expect, it } from 'vitest';
import { t } from '../i18n';
import type { PackageManifest } from '../native/types';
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
  it('refuses another install while one runs, with a failure event, and shows the first one', async () => {
    const { queue, events, runs } = setup();
    const first = queue.installGame(12);
    expect(await queue.installGame('13')).toBe(false);
    expect(events).toEqual([['gameInstallFailed', '13']]);
    expect(runs.map((run) => run.id)).toEqual(['12']);
    expect(queue.running.value).toBe('12');
    runs[0]?.callbacks.onStateChange?.('downloading');
    runs[0]?.callbacks.onProgress?.(37);
    expect([queue.state.value, queue.progress.value]).toEqual(['downloading', 37]);

    runs[0]?.finish();
    expect(await first).toBe(true);
    expect(queue.installed.value?.packageCode).toBe('code-12');
    expect(queue.state.value).toBe('success');
    // Once it is done, the next request runs.
    const second = queue.installGame('13');
    expect(queue.running.value).toBe('13');
    expect(queue.progress.value).toBeNull();
    runs[1]?.finish();
    expect(await second).toBe(true);
    expect(events).toEqual([
      ['gameInstallFailed', '13'],
      ['gameInstallSucceeded', '12'],
      ['gameInstallSucceeded', '13'],
    ]);
  });

  it.each([
    { name: 'as a number', again: 7 },
    { name: 'as text with blanks', again: ' 7 ' },
  ])('refuses a second request for the running game $name without a failure event', async (c) => {
    const { queue, events, runs } = setup();
    const first = queue.installGame('7');
    expect(await queue.installGame(c.again)).toBe(false);
    expect(events).toEqual([]);
    expect(runs).toHaveLength(1);
    runs[0]?.finish();
    expect(await first).toBe(true);
    expect(events[0]).toEqual(['gameInstallSucceeded', '7']);
  });

  it('shows what a waiting install waits for, then its next step', async () => {
    const { queue, runs } = setup();
    const first = queue.installGame('5');
    runs[0]?.callbacks.onStateChange?.('installing');
    const waiting = 'En attente : une autre installation ou désinstallation utilise /vpx/Tables…';
    runs[0]?.callbacks.onNotice?.(waiting);
    expect(queue.state.value).toBe(waiting);
    runs[0]?.finish();
    expect(await first).toBe(true);
    expect(queue.state.value).toBe('success');
  });

  it('takes the next install after a failure, and reports the failure text', async () => {
    const { queue, events, runs } = setup();
    const first = queue.installGame('1');
    runs[0]?.finish('signature invalide');
    expect(await first).toBe(false);
    expect(queue.failed.value).toBe(true);
    expect(queue.state.value).toBe('signature invalide');
    const second = queue.installGame('2');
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
