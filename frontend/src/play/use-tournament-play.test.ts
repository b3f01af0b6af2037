import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent } from 'vue';
import { createMemoryHistory } from 'vue-router';
import { useTableInstallPrompt } from '../install';
import { resetTableInstallPromptForTests } from '../install/table-install-prompt';
import type { InstalledTable } from '../app-state/installation-manifest';
import { createAppRouter } from '../router';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim } from '../test/fake-store-shim';
import { useTournamentPlay, type TournamentEntry } from './use-tournament-play';

// These tests navigate but show no page.
vi.mock('../router/routes', async (importOriginal) => {
  const { blankRouteViews } = await import('../test/blank-route-views');
  return blankRouteViews(await importOriginal<typeof import('../router/routes')>());
});

const installed = (code: string) => ({ code, name: code, files: [] }) as unknown as InstalledTable;

async function setup() {
  vi.stubGlobal('__TAVRIX__', createFakeStoreShim());
  const pinia = createPinia();
  setActivePinia(pinia);
  const appState = useAppState();
  appState.isBooted = true;
  appState.userProfile = { id: 7 };
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push('/main/home');
  let play: (t: TournamentEntry) => Promise<boolean> = () => Promise.resolve(false);
  mount(
    defineComponent({
      setup() {
        play = useTournamentPlay().playTournament;
        return () => null;
      },
    }),
    { global: { plugins: [pinia, router] } },
  );
  return { router, appState, play: (t: TournamentEntry) => play(t) };
}

afterEach(() => {
  resetTableInstallPromptForTests();
  vi.unstubAllGlobals();
});

describe('tournament entry', () => {
  it('opens the play hub for a tournament without a table', async () => {
    const { router, appState, play } = await setup();
    expect(await play({ game: null })).toBe(true);
    expect(router.currentRoute.value.name).toBe('main-play');
    expect(appState.activeMenu).toBe('main-play');
  });

  it('opens the installed table in tournament mode', async () => {
    const { router, appState, play } = await setup();
    appState.installationManifest = [installed('afm')];
    expect(await play({ game: { code: 'afm' } })).toBe(true);
    expect(router.currentRoute.value.fullPath).toBe('/main/library/afm?mode=tournament');
  });

  it('asks to install a missing table, even one dismissed before, and stays put when declined', async () => {
    const { router, play } = await setup();
    const prompt = useTableInstallPrompt();
    const first = prompt.promptInstallTable('tz');
    prompt.dismissPrompt();
    await first;
    const entered = play({ game: { code: 'tz', name: 'Twilight Zone' } });
    await flushPromises();
    expect(prompt.promptOpen.value).toBe(true);
    expect(prompt.promptTableName.value).toBe('Twilight Zone');
    expect(prompt.promptDescriptionKey.value).toBe('tournament.tableInstall.description');
    prompt.dismissPrompt();
    expect(await entered).toBe(false);
    expect(router.currentRoute.value.name).toBe('main-home');
  });
});
