import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { queryClient } from '../api/query-client';
import { i18n } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import type { InstalledTable } from '../app-state/installation-manifest';
import { useAppState } from '../app-state/app-state';
import { waitUntil } from '../test/wait';
import { resetAdventForTests } from './advent';
import AdventPage from './AdventPage.vue';
import CompetitionPage from './CompetitionPage.vue';
import { resetSeasonsForTests } from './seasons';
import { scriptApi, type ScriptedApi } from './test-support';
import { resetTournamentsForTests, useActiveTournaments } from './tournaments';
import type { AdventCalendar, AdventDoor, Season, Standing, Tournament } from './types';

const blank = { render: () => null };

function makeRouter(): Router {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/c', name: 'main-competition', component: blank },
      { path: '/a', name: 'main-advent', component: blank },
      { path: '/p/:ref?', name: 'main-profile', component: blank },
      { path: '/t/:code', name: 'main-table', component: blank },
      { path: '/l/:code?', name: 'main-library', component: blank },
    ],
  });
}

const season = (publicId: string, extra: Partial<Season> = {}): Season => ({
  publicId,
  name: `Saison ${publicId}`,
  slug: publicId,
  startsAt: '2026-01-01T00:00:00Z',
  endsAt: '2099-01-01T00:00:00Z',
  status: 'open',
  isCurrent: false,
  tournamentCount: 2,
  ...extra,
});

const tournament = (publicId: string, status: Tournament['status']): Tournament => ({
  publicId,
  name: `Tournoi ${publicId}`,
  startsAt: '2026-01-01T00:00:00Z',
  endsAt: '2026-01-08T00:00:00Z',
  status,
  registered: false,
  autoRegister: false,
  advent: null,
  season: { publicId: 'S1' },
  game: { code: `g${publicId}`, name: `Table ${publicId}`, slug: publicId },
  nakamaLeaderboardId: publicId === 'T2' ? 'custom-board' : '',
  winner: 'zed',
  myResult: null,
  participants: 4,
});

const standing = (rank: number, username: string, ownerId = `o${String(rank)}`): Standing => ({
  rank,
  score: 1000 - rank,
  ownerId,
  username,
  avatarUrl: null,
});

describe('competition page', () => {
  let api: ScriptedApi;

  beforeEach(() => {
    setActivePinia(createPinia());
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    resetSeasonsForTests();
    resetTournamentsForTests();
    queryClient.clear();
    api = scriptApi();
    api.answers.set('/api/v1/seasons', {
      data: [
        season('S1', { isCurrent: true }),
        season('S0', { endsAt: '2026-01-01T00:00:00Z', startsAt: '2025-09-01T00:00:00Z' }),
      ],
    });
    api.answers.set('/api/v1/tournaments/active', { data: [] });
    api.answers.set('/api/v1/seasons/S1/tournaments', {
      data: [tournament('T1', 'closed'), tournament('T2', 'closed'), tournament('T3', 'scheduled')],
    });
    api.answers.set('/api/v1/seasons/S1/standings', {
      data: {
        season: season('S1', { isCurrent: true }),
        standings: [standing(1, 'zed'), standing(2, '  ', ''), standing(3, 'ada', 'me')],
      },
    });
    api.answers.set('/api/v1/seasons/S0/standings', {
      data: { season: season('S0'), standings: [standing(1, 'zed'), standing(2, 'ada', 'me')] },
    });
    api.answers.set('/api/v1/seasons/S0/tournaments', { data: [] });
    api.answers.set('/api/v1/seasons/current', { data: season('S1', { isCurrent: true }) });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  async function open(query: Record<string, string>) {
    useAppState().userProfile = { id: 7, uuid: 'me', username: 'ada' };
    const router = makeRouter();
    await router.push({ name: 'main-competition', query });
    const wrapper = mount(CompetitionPage, { global: { plugins: [i18n, router] } });
    await waitUntil(() => wrapper.find('[data-season]').exists());
    return { wrapper, router };
  }

  it('opens a tournament deep link on the standings, and shows it selected in the tournaments tab', async () => {
    const { wrapper } = await open({ tournament: 'T2' });
    expect(wrapper.find('[data-tab="standings"]').attributes('aria-selected')).toBe('true');
    await wrapper.get('[data-tab="tournaments"]').trigger('click');
    await waitUntil(() => wrapper.find('[data-tournament-detail]').exists());
    expect(wrapper.get('[data-tournament-detail]').attributes('data-tournament-detail')).toBe('T2');
    expect(
      wrapper
        .get('[data-tournament-detail] [data-leaderboard-id]')
        .attributes('data-leaderboard-id'),
    ).toBe('custom-board');
    // A scheduled tournament shows its start instead of a leaderboard.
    await wrapper.get('[data-tournament="T3"]').trigger('click');
    expect(wrapper.find('[data-tournament-detail] [data-leaderboard-id]').exists()).toBe(false);
    expect(wrapper.get('[data-tournament-detail]').text()).toContain('Ce tournoi commence le');
    wrapper.unmount();
  });

  it('removes the season id from the address when the current season is chosen', async () => {
    const { wrapper, router } = await open({ publicId: 'S0' });
    expect(wrapper.get('[data-season]').attributes('data-phase')).toBe('past');
    expect(wrapper.find('[data-champion]').text()).toContain('zed');
    await wrapper.get('[data-action="season-picker"]').trigger('click');
    await wrapper.get('[data-season-option="S1"]').trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.query).toEqual({});
    await waitUntil(() => wrapper.find('[data-season="S1"]').exists());
    await wrapper.get('[data-action="season-picker"]').trigger('click');
    await wrapper.get('[data-season-option="S0"]').trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.query).toEqual({ publicId: 'S0' });
    wrapper.unmount();
  });

  it('shows an anonymous row as an unknown player that cannot be opened', async () => {
    const { wrapper, router } = await open({});
    const second = wrapper.get('[data-podium-place="2"] [data-player-name]');
    expect(second.text()).toBe('Joueur inconnu');
    expect(second.attributes('disabled')).toBeDefined();
    await wrapper.get('[data-podium-place="1"] [data-player-name]').trigger('click');
    await waitUntil(() => router.currentRoute.value.name === 'main-profile');
    expect(router.currentRoute.value.params).toEqual({ ref: 'zed' });
    wrapper.unmount();
  });

  it('shows the no-season card when no season can be loaded', async () => {
    api.answers.set('/api/v1/seasons', { status: 500 });
    api.answers.set('/api/v1/seasons/current', { data: null });
    api.answers.set('/api/v1/games/with-release', { data: [] });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const router = makeRouter();
    await router.push({ name: 'main-competition' });
    const wrapper = mount(CompetitionPage, { global: { plugins: [i18n, router] } });
    await waitUntil(() => wrapper.find('[data-no-season]').exists());
    expect(wrapper.text()).toContain('Aucune saison n’est ouverte pour le moment.');
    wrapper.unmount();
  });
});

const door = (
  dayNumber: number,
  state: AdventDoor['state'],
  extra: Partial<AdventDoor> = {},
): AdventDoor => ({
  dayNumber,
  state,
  unlocksAt: new Date(Date.now() + (dayNumber - 3) * 86_400_000).toISOString(),
  endsAt: new Date(Date.now() + (dayNumber - 2) * 86_400_000).toISOString(),
  game: { code: `t${String(dayNumber)}`, name: `Table ${String(dayNumber)}` },
  tournament: {
    publicId: `A${String(dayNumber)}`,
    name: `Jour ${String(dayNumber)}`,
    startsAt: '2026-12-01T09:00:00Z',
    endsAt: '2026-12-02T09:00:00Z',
    status: 'active',
  },
  winner: null,
  myResult: null,
  participants: 0,
  ...extra,
});

describe('advent page', () => {
  let api: ScriptedApi;
  let lastRouter: Router | undefined;

  beforeEach(() => {
    setActivePinia(createPinia());
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    resetSeasonsForTests();
    resetTournamentsForTests();
    resetAdventForTests();
    api = scriptApi();
    api.answers.set('/api/v1/tournaments/active', { data: [] });
    api.answers.set('/api/v1/seasons/S1/standings', { data: { season: null, standings: [] } });
    api.answers.set('/api/v1/seasons/current', { data: null });
  });
  afterEach(() => {
    resetAdventForTests();
    vi.unstubAllGlobals();
  });

  const calendar = (
    days: AdventDoor[],
    today: number,
    next: AdventCalendar['next'],
  ): AdventCalendar => ({
    name: 'Avent 2026',
    isRunning: true,
    todayDayNumber: today,
    serverNow: new Date().toISOString(),
    unlockHour: 9,
    closeHour: 9,
    season: { publicId: 'S1' },
    next,
    days,
  });

  async function open(value: AdventCalendar | null) {
    api.answers.set('/api/v1/advent/current', { data: value });
    const router = makeRouter();
    await router.push({ name: 'main-advent' });
    const wrapper = mount(AdventPage, { global: { plugins: [i18n, router] } });
    lastRouter = router;
    await waitUntil(() => wrapper.find('[data-no-calendar], [role="tablist"]').exists());
    await flushPromises();
    return wrapper;
  }

  it('shows the calendar with its title when the service names no next door', async () => {
    const withoutNext: Partial<AdventCalendar> = calendar([door(1, 'ended')], 1, null);
    delete withoutNext.next;
    const wrapper = await open(withoutNext as AdventCalendar);
    expect(wrapper.get('h1').text()).toBe('Avent 2026');
    expect(wrapper.find('[data-advent-countdown]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('shows the finished text when every door ended and none comes next, and no crown without a winner', async () => {
    const wrapper = await open(
      calendar([door(1, 'ended', { winner: 'zed' }), door(2, 'ended')], 2, null),
    );
    expect(wrapper.get('[data-no-door-today]').text()).toContain(
      'Le calendrier est terminé. Merci d’avoir joué !',
    );
    expect(wrapper.find('[data-door="1"] [data-door-winner]').text()).toContain('zed');
    expect(wrapper.find('[data-door="2"] [data-door-winner]').exists()).toBe(false);
    // The last open door shows, with its solo play and leaderboard.
    expect(wrapper.get('[data-shown-door]').attributes('data-shown-door')).toBe('2');
    expect(wrapper.find('[data-action="play-solo"]').exists()).toBe(true);
    expect(
      wrapper.get('[data-shown-door] [data-leaderboard-id]').attributes('data-leaderboard-id'),
    ).toBe('tournament_A2');
    wrapper.unmount();
  });

  it('selects an open door, keeps locked doors inert, and returns to today on a new day', async () => {
    const days = [door(1, 'ended'), door(2, 'live'), door(3, 'locked')];
    const next = { dayNumber: 3, unlocksAt: door(3, 'locked').unlocksAt };
    const wrapper = await open(calendar(days, 2, next));
    expect(wrapper.get('[data-shown-door]').attributes('data-shown-door')).toBe('2');
    const locked = wrapper.get('[data-door="3"]');
    expect(locked.element.tagName).toBe('DIV');
    expect(locked.attributes('aria-label')).toBe('Case 3, encore verrouillée');
    await wrapper.get('[data-door="1"]').trigger('click');
    expect(wrapper.get('[data-shown-door]').attributes('data-shown-door')).toBe('1');
    // The next day: door 3 opens and shows as today's.
    const { useAdventCalendar } = await import('./advent');
    api.answers.set('/api/v1/advent/current', {
      data: calendar([door(1, 'ended'), door(2, 'ended'), door(3, 'live')], 3, null),
    });
    // Only the calendar matters here, not the refetch of the page's other queries.
    queryClient.clear();
    let refresh: (() => Promise<void>) | undefined;
    mount({ setup: () => ((refresh = useAdventCalendar().refresh), () => null) });
    await refresh?.();
    await flushPromises();
    expect(wrapper.get('[data-shown-door]').attributes('data-shown-door')).toBe('3');
    expect(wrapper.get('[data-today-door]').text()).toContain('Case 3');
    wrapper.unmount();
  });

  it.each([
    ['a door with its tournament', {}, false],
    ['a door without a tournament', { tournament: null }, true],
    ['a door without a table', { game: null }, true],
  ])('offers today’s play for %s (disabled: %s)', async (_, extra, disabled) => {
    const wrapper = await open(calendar([door(1, 'live', extra)], 1, null));
    const buttons = wrapper.findAll('[data-today-door] [data-action="play-door"]');
    expect(buttons).toHaveLength(1);
    expect(buttons[0]?.attributes('disabled') !== undefined).toBe(disabled);
    wrapper.unmount();
  });

  it('keeps the play button busy while a play request runs', async () => {
    const release = api.hold('/api/v1/tournaments/active');
    // The table is installed: playing opens its library page.
    useAppState().installationManifest = [{ code: 't1' } as InstalledTable];
    const wrapper = await open(calendar([door(1, 'live')], 1, null));
    const button = () => wrapper.get('[data-today-door] [data-action="play-door"]');
    await button().trigger('click');
    expect(button().attributes('aria-busy')).toBe('true');
    expect(button().attributes('disabled')).toBeDefined();
    release();
    expect(await waitUntil(() => button().attributes('aria-busy') === 'false')).toBe(true);
    expect(lastRouter?.currentRoute.value).toMatchObject({
      name: 'main-library',
      params: { code: 't1' },
      query: { mode: 'tournament' },
    });
    wrapper.unmount();
  });

  it('hands the door’s own record to its table’s page when the active list lacks it', async () => {
    useAppState().installationManifest = [{ code: 't1' } as InstalledTable];
    const wrapper = await open(calendar([door(1, 'live')], 1, null));
    await wrapper.get('[data-today-door] [data-action="play-door"]').trigger('click');
    expect(await waitUntil(() => lastRouter?.currentRoute.value.name === 'main-library')).toBe(
      true,
    );
    // The page's play panel reads the table's tournament here: the door's, played as one.
    const onTable = useActiveTournaments().forTable('t1');
    expect(onTable).toMatchObject({
      publicId: 'A1',
      autoRegister: true,
      advent: { dayNumber: 1 },
      game: { code: 't1' },
    });
    wrapper.unmount();
  });

  it('shows the no-calendar card', async () => {
    const wrapper = await open(null);
    await waitUntil(() => wrapper.find('[data-no-calendar]').exists());
    expect(wrapper.text()).toContain('Aucun calendrier de l’Avent pour le moment.');
    wrapper.unmount();
  });
});
