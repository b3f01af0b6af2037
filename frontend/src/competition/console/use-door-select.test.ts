import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent } from 'vue';
import { createMemoryHistory } from 'vue-router';
import type { AdventDoor, Tournament } from '..';
import { scriptApi } from '../test-support';
import { useTableInstallPrompt } from '../../install';
import { resetTableInstallPromptForTests } from '../../install/table-install-prompt';
import type { InstalledTable } from '../../app-state/installation-manifest';
import { useSoloPlay } from '../../play';
import { createAppRouter } from '../../router';
import { useAppState } from '../../app-state/app-state';
import { createFakeStoreShim } from '../../test/fake-store-shim';
import { useConsoleMode } from '../../app-state/console-mode';
import { useConsoleTournaments } from './console-tournaments';
import { useDoorSelect } from './use-door-select';

const installed = (code: string) => ({ code, name: code, files: [] }) as unknown as InstalledTable;

function door(dayNumber: number, state: AdventDoor['state']): AdventDoor {
  return {
    dayNumber,
    state,
    unlocksAt: '2026-12-05T09:00:00Z',
    endsAt: '2026-12-06T09:00:00Z',
    game: { code: 'afm', name: 'Attack From Mars' },
    tournament: {
      publicId: `ADV${String(dayNumber)}`,
      name: `Case ${String(dayNumber)}`,
      startsAt: '2026-12-05T09:00:00Z',
      endsAt: '2026-12-06T09:00:00Z',
      status: state === 'live' ? 'active' : 'closed',
    },
    winner: null,
    myResult: null,
    participants: 0,
  };
}

// A listed record that does not say it is joined: the door still plays without joining.
const listed = {
  publicId: 'ADV5',
  name: 'Case 5',
  registered: false,
  autoRegister: false,
  game: { code: 'afm', name: 'Attack From Mars', slug: 'attack-from-mars' },
} as Tournament;

async function setup(active: Tournament[]) {
  vi.stubGlobal('__TAVRIX__', createFakeStoreShim());
  const api = scriptApi();
  api.answers.set('/api/v1/tournaments/active', { data: active });
  api.answers.set('/api/v1/seasons/current', { data: null });
  const pinia = createPinia();
  setActivePinia(pinia);
  const appState = useAppState();
  appState.isBooted = true;
  appState.userProfile = { id: 7 };
  await useConsoleMode().setActive(true);
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push('/console/advent');
  await useConsoleTournaments().load(true);
  const startGame = vi.spyOn(useSoloPlay(), 'startGame').mockResolvedValue(undefined);
  let select: (d: AdventDoor) => Promise<void> = () => Promise.resolve();
  mount(
    defineComponent({
      setup() {
        select = useDoorSelect();
        return () => null;
      },
    }),
    { global: { plugins: [pinia, router] } },
  );
  const participations = () =>
    ['ADV2', 'ADV5', 'ADV6'].reduce(
      (sum, id) => sum + api.count(`/api/v1/tournaments/${id}/participate`),
      0,
    );
  return { api, appState, router, startGame, participations, select: (d: AdventDoor) => select(d) };
}

afterEach(() => {
  resetTableInstallPromptForTests();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('selecting a door on the console', () => {
  it.each<[string, Tournament[], string]>([
    ['the listed record', [listed], 'ADV5'],
    ['a record built from the door', [], 'ADV5'],
  ])('plays a live door on the installed table with %s, without joining', async (_, active, id) => {
    const { appState, startGame, participations, select, router } = await setup(active);
    appState.installationManifest = [installed('afm')];
    await select(door(5, 'live'));
    await flushPromises();
    expect(startGame).toHaveBeenCalledWith('afm', { tournamentId: id });
    expect(participations()).toBe(0);
    expect(router.currentRoute.value.name).toBe('console-advent');
  });

  it('offers the install of a missing table, without joining', async () => {
    const { startGame, participations, select } = await setup([]);
    void select(door(5, 'live'));
    await flushPromises();
    const prompt = useTableInstallPrompt();
    expect(prompt.promptOpen.value).toBe(true);
    expect(prompt.promptTableCode.value).toBe('afm');
    expect(startGame).not.toHaveBeenCalled();
    expect(participations()).toBe(0);
  });

  it('opens the table of an ended door and does nothing for a locked one', async () => {
    const { appState, startGame, participations, select, router } = await setup([listed]);
    appState.installationManifest = [installed('afm')];
    await select(door(6, 'locked'));
    expect(router.currentRoute.value.name).toBe('console-advent');
    await select(door(2, 'ended'));
    expect(router.currentRoute.value.fullPath).toBe('/console/table/afm');
    expect(startGame).not.toHaveBeenCalled();
    expect(participations()).toBe(0);
  });
});
