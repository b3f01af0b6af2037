import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { nextTick, watch } from 'vue';
import { apiBaseUrl, setApiBaseUrl } from '../api/headers';
import { queryClient } from '../api/query-client';
import { resetMediaCacheForTests } from '../api/media-cache';
import { withSetup } from '../online/test-support';
import { useAppState } from '../app-state/app-state';
import { stubEmptyMediaShell } from '../test/media-shell';
import { waitUntil } from '../test/wait';
import { resetAdventForTests, useAdventCalendar, nextChangeDelay } from './advent';
import { formatCountdown, leaderboardIdOf, progressOf, standingGaps } from './helpers';
import {
  cachedStandings,
  loadStandings,
  readCompetitionAhead,
  resetSeasonsForTests,
  useSeasonStandings,
  useSeasonSummary,
  useSeasonTournaments,
} from './seasons';
import { scriptApi, type ScriptedApi } from './test-support';
import {
  refreshActiveTournaments,
  resetTournamentsForTests,
  useActiveTournaments,
} from './tournaments';
import type { AdventCalendar, Standing } from './types';

const row = (rank: number, score: number, ownerId = `o${String(rank)}`): Standing => ({
  rank,
  score,
  ownerId,
  username: ownerId,
  avatarUrl: null,
});

describe('competition helpers', () => {
  it.each([
    [
      'rank 5 behind 100 and 150',
      [row(1, 300), row(2, 200), row(3, 150), row(4, 100), row(5, 100, 'me')],
      { toNext: 51, toPodium: 51 },
    ],
    ['rank 2', [row(1, 300), row(2, 200, 'me'), row(3, 150)], { toNext: 101, toPodium: null }],
    ['first place', [row(1, 300, 'me'), row(2, 200)], { toNext: null, toPodium: null }],
    [
      'rank 4 above the third score',
      [row(3, 50), row(4, 90, 'me')],
      { toNext: null, toPodium: null },
    ],
  ])('gaps of %s', (_, rows, expected) => {
    expect(standingGaps(rows, 'me')).toEqual(expected);
  });

  it('has no gaps for an absent or empty owner', () => {
    expect(standingGaps([row(1, 1)], 'nobody')).toBeNull();
    expect(standingGaps([row(1, 1, '')], '')).toBeNull();
  });

  it.each([
    [
      '2025-01-01T00:00:00Z',
      '2025-01-11T00:00:00Z',
      '2025-01-06T00:00:00Z',
      { ratio: 0.5, daysLeft: 5, totalDays: 10 },
    ],
    [
      '2025-01-01T00:00:00Z',
      '2025-01-11T00:00:00Z',
      '2025-02-01T00:00:00Z',
      { ratio: 1, daysLeft: 0, totalDays: 10 },
    ],
    ['2025-01-11T00:00:00Z', '2025-01-01T00:00:00Z', '2025-01-06T00:00:00Z', null],
    ['soon', '2025-01-01T00:00:00Z', '2025-01-06T00:00:00Z', null],
  ])('progress from %s to %s at %s', (start, end, now, expected) => {
    expect(progressOf(start, end, Date.parse(now))).toEqual(expected);
  });

  it.each([
    [90_061_000, '1d 01:01:01'],
    [59_999, '00:00:59'],
    [-5, '00:00:00'],
  ])('counts %d ms down as %s', (ms, text) => {
    expect(formatCountdown(ms, 'd')).toBe(text);
  });

  it.each([
    [{ publicId: 'T1', nakamaLeaderboardId: 'weekly_afm' }, 'weekly_afm'],
    [{ publicId: 'T1', nakamaLeaderboardId: '' }, 'tournament_T1'],
    [{ publicId: 'T1', nakamaLeaderboardId: '  ' }, 'tournament_T1'],
    [{ publicId: 'T1' }, 'tournament_T1'],
  ])('reads the leaderboard of %o from %s', (tournament, id) => {
    expect(leaderboardIdOf(tournament)).toBe(id);
  });
});

describe('competition stores', () => {
  let api: ScriptedApi;

  beforeEach(() => {
    setActivePinia(createPinia());
    resetTournamentsForTests();
    resetSeasonsForTests();
    resetAdventForTests();
    api = scriptApi();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => {
    resetAdventForTests();
  });

  const tournament = (publicId: string, code: string, status = 'active') => ({
    publicId,
    status,
    game: { code },
  });

  it('counts only the entries of the active list whose status is active, for every view', async () => {
    api.answers.set('/api/v1/tournaments/active', {
      data: [
        tournament('T0', 'afm', 'closing'),
        tournament('T1', 'mm', 'scheduled'),
        tournament('T2', 'tz'),
        tournament('T3', 'afm'),
      ],
    });
    const active = useActiveTournaments();
    await waitUntil(() => active.loaded.value);
    expect(active.tournaments.value.map((t) => t.publicId)).toEqual(['T2', 'T3']);
    expect(active.forTable('afm')?.publicId).toBe('T3');
    expect(active.forTable('mm')).toBeNull();
  });

  it('shares one tournaments request between callers and keeps the last good list on failure', async () => {
    api.answers.set('/api/v1/tournaments/active', { data: [tournament('T1', 'afm')] });
    const first = useActiveTournaments();
    const second = useActiveTournaments();
    await waitUntil(() => first.loaded.value);
    expect(api.count('/api/v1/tournaments/active')).toBe(1);
    expect(second.forTable('afm')?.publicId).toBe('T1');
    expect(second.forTable('')).toBeNull();

    api.answers.set('/api/v1/tournaments/active', { status: 500 });
    await first.refresh();
    expect(first.tournaments.value.map((t) => t.publicId)).toEqual(['T1']);
    expect(console.error).toHaveBeenCalledWith('Failed to load tournaments', expect.anything());
  });

  it('stores the current standings under "current" and the season id, and keeps them when a refresh fails', async () => {
    api.answers.set('/api/v1/seasons/current', { data: { publicId: 'S1', name: 'Winter' } });
    api.answers.set('/api/v1/seasons/S1/standings', {
      data: { season: null, standings: [row(1, 10)] },
    });
    const release = api.hold('/api/v1/seasons/current');
    const a = loadStandings('current');
    const b = loadStandings('current');
    release();
    await Promise.all([a, b]);
    expect(api.count('/api/v1/seasons/current')).toBe(1);
    expect(cachedStandings('current')?.season?.name).toBe('Winter');
    expect(cachedStandings('S1')?.standings).toHaveLength(1);

    api.answers.set('/api/v1/seasons/S1/standings', { status: 503 });
    await loadStandings('current');
    expect(cachedStandings('current')?.standings).toHaveLength(1);
  });

  it('keeps the active list held when a refresh answers the same, and takes a changed one', async () => {
    api.answers.set('/api/v1/tournaments/active', { data: [tournament('T1', 'afm')] });
    const active = useActiveTournaments();
    await waitUntil(() => active.loaded.value);
    const held = active.tournaments.value;
    let changes = 0;
    const stop = watch(active.tournaments, () => (changes += 1));

    await refreshActiveTournaments();
    await nextTick();
    expect(active.tournaments.value).toBe(held);
    expect(changes).toBe(0);

    api.answers.set('/api/v1/tournaments/active', {
      data: [tournament('T1', 'afm'), tournament('T2', 'tz')],
    });
    await refreshActiveTournaments();
    await nextTick();
    expect(active.tournaments.value.map((t) => t.publicId)).toEqual(['T1', 'T2']);
    expect(changes).toBe(1);
    stop();
  });

  it('keeps the standings rows held when a refresh answers the same, and takes changed ones', async () => {
    api.answers.set('/api/v1/seasons/S2/standings', {
      data: { season: { publicId: 'S2', name: 'Spring' }, standings: [row(1, 10), row(2, 5)] },
    });
    const { result, unmount } = withSetup(() => useSeasonStandings('S2'));
    await waitUntil(() => !result.loading.value);
    const rows = result.standings.value;
    const season = result.season.value;

    await result.refresh();
    expect(result.standings.value).toBe(rows);
    expect(result.season.value).toBe(season);

    api.answers.set('/api/v1/seasons/S2/standings', {
      data: { season: { publicId: 'S2', name: 'Spring' }, standings: [row(1, 12), row(2, 5)] },
    });
    await result.refresh();
    expect(result.standings.value.map((r) => r.score)).toEqual([12, 5]);
    expect(result.standings.value[1]).toBe(rows[1]);
    expect(result.season.value).toBe(season);
    unmount();
  });

  it('stores an empty entry when no season runs, or when the first load fails', async () => {
    api.answers.set('/api/v1/seasons/current', { data: null });
    await loadStandings('current');
    expect(cachedStandings('current')).toMatchObject({ season: null, standings: [] });
    await loadStandings('S9');
    expect(cachedStandings('S9')).toMatchObject({ season: null, standings: [] });
  });

  it('marks loading until the first entry and revalidating while a fetch runs', async () => {
    api.answers.set('/api/v1/seasons/S2/standings', { data: { season: null, standings: [] } });
    const release = api.hold('/api/v1/seasons/S2/standings');
    const { result, unmount } = withSetup(() => useSeasonStandings('S2'));
    await nextTick();
    expect(result.loading.value).toBe(true);
    expect(result.revalidating.value).toBe(true);
    release();
    await waitUntil(() => !result.loading.value);
    expect(result.revalidating.value).toBe(false);
    unmount();
  });

  it('finds the player in the current standings by the profile uuid', async () => {
    useAppState().userProfile = { id: 1, uuid: 'me' };
    api.answers.set('/api/v1/seasons/current', { data: { publicId: 'S1', name: 'Winter' } });
    api.answers.set('/api/v1/seasons/S1/standings', {
      data: {
        season: { publicId: 'S1', name: 'Winter' },
        standings: [row(1, 50), row(2, 12, 'me')],
      },
    });
    const { result, unmount } = withSetup(() => useSeasonSummary());
    await waitUntil(() => result.loaded.value);
    expect(result.myStanding.value?.rank).toBe(2);
    unmount();
  });

  it("loads a season's tournaments once, and stops waiting after a failure", async () => {
    api.answers.set('/api/v1/seasons/S1/tournaments', { status: 500 });
    const a = withSetup(() => useSeasonTournaments('S1'));
    const b = withSetup(() => useSeasonTournaments('S1'));
    await waitUntil(() => !a.result.loading.value);
    expect(a.result.tournaments.value).toEqual([]);
    expect(b.result.loading.value).toBe(false);
    expect(api.count('/api/v1/seasons/S1/tournaments')).toBe(1);
    a.unmount();
    b.unmount();
  });

  it("reads the seasons and the current season's tournaments ahead of the page, once while fresh", async () => {
    api.answers.set('/api/v1/seasons', {
      data: [
        { publicId: 'S0', name: 'Autumn', isCurrent: false },
        { publicId: 'S1', name: 'Winter', isCurrent: true },
      ],
    });
    api.answers.set('/api/v1/seasons/S1/tournaments', { data: [tournament('T1', 'afm')] });
    readCompetitionAhead();
    await waitUntil(() => api.count('/api/v1/seasons/S1/tournaments') === 1);
    readCompetitionAhead();
    const { result, unmount } = withSetup(() => useSeasonTournaments('S1'));
    expect(result.loading.value).toBe(false);
    expect(result.tournaments.value).toHaveLength(1);
    expect(api.count('/api/v1/seasons')).toBe(1);
    expect(api.count('/api/v1/seasons/S0/tournaments')).toBe(0);
    unmount();
  });

  it("caches the running tournament's banner and hero ahead of the page", async () => {
    const serviceAddress = apiBaseUrl();
    setApiBaseUrl('https://cdn.x');
    resetMediaCacheForTests();
    onTestFinished(() => {
      queryClient.clear();
      resetMediaCacheForTests();
      setApiBaseUrl(serviceAddress);
    });
    const downloads = stubEmptyMediaShell();
    queryClient.setQueryData(
      ['v1.games.with_release', {}],
      [
        {
          id: 1,
          code: 'afm',
          name: 'AFM',
          banner: 'https://cdn.x/b.png',
          hero: 'https://cdn.x/h.png',
        },
      ],
    );
    api.answers.set('/api/v1/seasons', {
      data: [{ publicId: 'S1', name: 'Winter', isCurrent: true }],
    });
    api.answers.set('/api/v1/seasons/S1/tournaments', { data: [] });
    api.answers.set('/api/v1/tournaments/active', {
      data: [{ ...tournament('T1', 'afm'), season: { publicId: 'S1' } }],
    });
    await refreshActiveTournaments();
    readCompetitionAhead();
    const wanted = ['https://cdn.x/b.png', 'https://cdn.x/h.png'];
    expect(await waitUntil(() => wanted.every((url) => downloads.includes(url)))).toBe(true);
  });

  const calendarOf = (today: number, extra: Partial<AdventCalendar> = {}): AdventCalendar => ({
    name: 'Avent',
    isRunning: true,
    todayDayNumber: today,
    serverNow: new Date().toISOString(),
    unlockHour: 10,
    closeHour: 22,
    season: null,
    next: null,
    days: [],
    ...extra,
  });

  it('fetches the calendar once for two views, and skips a load inside a minute', async () => {
    api.answers.set('/api/v1/advent/current', { data: calendarOf(3) });
    const a = withSetup(() => useAdventCalendar());
    const b = withSetup(() => useAdventCalendar());
    await waitUntil(() => a.result.loaded.value);
    expect(api.count('/api/v1/advent/current')).toBe(1);
    const c = withSetup(() => useAdventCalendar());
    await nextTick();
    expect(api.count('/api/v1/advent/current')).toBe(1);
    for (const view of [a, b, c]) view.unmount();
  });

  it('refreshes the active tournaments once when the day changes', async () => {
    api.answers.set('/api/v1/advent/current', { data: calendarOf(3) });
    api.answers.set('/api/v1/tournaments/active', { data: [] });
    const view = withSetup(() => useAdventCalendar());
    await waitUntil(() => view.result.loaded.value);
    const before = api.count('/api/v1/tournaments/active');
    await view.result.refresh();
    expect(api.count('/api/v1/tournaments/active')).toBe(before);
    api.answers.set('/api/v1/advent/current', { data: calendarOf(4) });
    await view.result.refresh();
    expect(api.count('/api/v1/tournaments/active')).toBe(before + 1);
    view.unmount();
  });

  it('waits for the nearest coming change of the calendar', () => {
    const now = Date.parse('2025-12-05T12:00:00Z');
    const value = calendarOf(5, {
      next: { dayNumber: 6, unlocksAt: '2025-12-06T09:00:00Z' },
      days: [
        {
          dayNumber: 5,
          state: 'live',
          unlocksAt: '2025-12-05T09:00:00Z',
          endsAt: '2025-12-05T21:00:00Z',
          game: null,
          tournament: null,
          winner: null,
          myResult: null,
          participants: 0,
        },
      ],
    });
    expect(nextChangeDelay(value, now)).toBe(9 * 3_600_000);
    expect(nextChangeDelay(value, Date.parse('2025-12-07T00:00:00Z'))).toBeNull();
  });
});
