import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { InstalledTable } from '../app-state/installation-manifest';
import type { PackageManifest } from '../native/types';
import { useAppState } from '../app-state/app-state';
import { waitUntil } from '../test/wait';
import { emitInstallEvent, onInstallEvent } from './install-bus';
import { createInstallQueue } from './install-queue';
import {
  installWaitMs,
  resetTableInstallPromptForTests,
  sortCatalogTables,
  useTableInstallPrompt,
} from './table-install-prompt';

vi.mock('../api/client', () => ({
  api: {
    call: () =>
      Promise.resolve({
        data: [
          { id: 12, code: 'afm', name: 'Attack from Mars' },
          { id: 13, code: 'tz', name: 'Twilight Zone' },
        ],
      }),
  },
}));

const entry = (code: string): InstalledTable => ({
  code,
  name: code,
  brand: '',
  year: '',
  version: '1',
  image: '',
  tableAuthor: null,
  dmd: null,
  hasNvram: false,
  files: [],
});

let stops: (() => void)[] = [];

beforeEach(() => {
  setActivePinia(createPinia());
  resetTableInstallPromptForTests();
});

afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
});

// The install queue on the real bus: a request runs until the test finishes it, and a
// success puts the table in the manifest.
function installer() {
  const appState = useAppState();
  const finishers: ((ok: boolean) => void)[] = [];
  const queue = createInstallQueue({
    run: (id) =>
      new Promise<PackageManifest>((resolve, reject) => {
        finishers.push((ok) => {
          if (!ok) {
            reject(new Error('signature invalide'));
            return;
          }
          appState.installationManifest = [
            ...appState.installationManifest,
            entry(id === '12' ? 'afm' : 'tz'),
          ];
          resolve({
            packageCode: id,
            packageName: id,
            version: '1',
            platform: '',
            createdAt: '',
            files: [],
          });
        });
      }),
    emit: emitInstallEvent,
    warn: () => undefined,
  });
  stops.push(
    onInstallEvent('gameInstallRequested', (id) => {
      void queue.installGame(id);
    }),
  );
  return { queue, finishers };
}

describe('table install prompt', () => {
  it('answers already_installed for an installed table or no code', async () => {
    useAppState().installationManifest = [entry('afm')];
    const prompt = useTableInstallPrompt();
    expect(await prompt.promptInstallTable('afm')).toBe('already_installed');
    expect(await prompt.promptInstallTable(null)).toBe('already_installed');
    expect(prompt.promptOpen.value).toBe(false);
  });

  it('answers declined for a dismissed table unless told not to respect it', async () => {
    const prompt = useTableInstallPrompt();
    const first = prompt.promptInstallTable('afm', { tableName: 'Attack from Mars' });
    expect(prompt.promptTableName.value).toBe('Attack from Mars');
    prompt.dismissPrompt();
    expect(await first).toBe('declined');
    expect(await prompt.promptInstallTable('afm')).toBe('declined');
    void prompt.promptInstallTable('afm', { respectDismiss: false, descriptionKey: 'x.y' });
    expect(prompt.promptOpen.value).toBe(true);
    expect(prompt.promptDescriptionKey.value).toBe('x.y');
  });

  it('answers installed once the requested install put the table in the manifest', async () => {
    const { finishers } = installer();
    const prompt = useTableInstallPrompt();
    const answer = prompt.promptInstallTable('afm');
    const accepted = prompt.acceptInstall();
    await waitUntil(() => finishers.length === 1);
    finishers[0]?.(true);
    expect(await answer).toBe('installed');
    await accepted;
    expect(prompt.installing.value).toBe(false);
  });

  it('keeps waiting through a refused duplicate request for the same game', async () => {
    const { queue, finishers } = installer();
    const prompt = useTableInstallPrompt();
    const answer = prompt.promptInstallTable('afm');
    const accepted = prompt.acceptInstall();
    await waitUntil(() => finishers.length === 1);
    expect(await queue.installGame('12')).toBe(false);
    expect(await queue.installGame(12)).toBe(false);
    let settled = false;
    void answer.then(() => (settled = true));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(settled).toBe(false);
    finishers[0]?.(true);
    expect(await answer).toBe('installed');
    await accepted;
  });

  it('answers declined when the install fails, the id matching as text', async () => {
    const { finishers } = installer();
    const prompt = useTableInstallPrompt();
    const answer = prompt.promptInstallTable('afm');
    void prompt.acceptInstall();
    await waitUntil(() => finishers.length === 1);
    finishers[0]?.(false);
    expect(await answer).toBe('declined');
    expect(await prompt.promptInstallTable('afm')).toBe('declined');
  });

  it('answers declined when the install neither ends nor fails in time', async () => {
    installWaitMs.value = 30;
    const prompt = useTableInstallPrompt();
    const answer = prompt.promptInstallTable('tz');
    void prompt.acceptInstall();
    expect(await answer).toBe('declined');
  });

  it('sorts tables by name, ignoring case and accents', () => {
    expect(
      sortCatalogTables([{ name: 'éclair' }, { name: 'Zebra' }, { name: 'abc' }]).map(
        (t) => t.name,
      ),
    ).toEqual(['abc', 'éclair', 'Zebra']);
  });
});
