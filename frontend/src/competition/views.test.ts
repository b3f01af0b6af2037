import { mount } from '@vue/test-utils';
import { describe, expect, it, vi } from 'vitest';
import { i18n, setI18nLocale } from '../i18n';
import StatusBadge from './StatusBadge.vue';
import {
  createAdventPlay,
  doorTournament,
  heroCountdownTarget,
  hourLabel,
  lampTone,
  shownDoor,
} from './advent-view';
import {
  activeTournamentOf,
  availableTabs,
  chosenSeasonId,
  formatPoints,
  initialTab,
  podiumOf,
  seasonPhase,
  seasonQuery,
  selectedTournamentOf,
  shownTab,
  standingRows,
  statusTone,
} from './season-view';
import type { AdventCalendar, AdventDoor, Season, Standing, Tournament } from './types';
import { slowMachine } from '../test/wait';

const at = (iso: string) => Date.parse(iso);

const season = (publicId: string, extra: Partial<Season> = {}): Season => ({
  publicId,
  name: publicId,
  slug: publicId,
  startsAt: '2026-01-01T00:00:00Z',
  endsAt: '2026-03-01T00:00:00Z',
  status: 'open',
  isCurrent: false,
  tournamentCount: 2,
  ...extra,
});

const tournament = (publicId: string, extra: Partial<Tournament> = {}): Tournament => ({
  publicId,
  name: publicId,
  startsAt: '2026-01-01T00:00:00Z',
  endsAt: '2026-01-08T00:00:00Z',
  status: 'closed',
  registered: false,
  autoRegister: false,
  advent: null,
  season: { publicId: 'S1' },
  game: { code: `code-${publicId}`, name: `Game ${publicId}`, slug: publicId },
  nakamaLeaderboardId: '',
  winner: null,
  myResult: null,
  participants: 0,
  ...extra,
});

describe('season decisions', () => {
  it.each([
    ['inside its window', {}, '2026-02-01T00:00:00Z', 'current'],
    ['before its start', {}, '2025-12-31T23:59:59Z', 'upcoming'],
    ['at its start', {}, '2026-01-01T00:00:00Z', 'current'],
    ['one moment before its end', {}, '2026-02-28T23:59:59Z', 'current'],
    ['at its end', {}, '2026-03-01T00:00:00Z', 'past'],
    ['after its end', {}, '2026-04-01T00:00:00Z', 'past'],
    ['closed before its end', { status: 'closed' }, '2026-02-01T00:00:00Z', 'past'],
    // The service's word holds over the dates, on both faces.
    ['closed before its start', { status: 'closed' }, '2025-06-01T00:00:00Z', 'past'],
    [
      'with dates that do not parse',
      { startsAt: '', endsAt: 'x' },
      '2026-02-01T00:00:00Z',
      'current',
    ],
  ])('a season %s is %s', (_, extra, now, phase) => {
    expect(seasonPhase(season('S', extra), at(now))).toBe(phase);
  });

  it.each([
    ['the address id first', 'S9', [season('S1', { isCurrent: true })], true, 'S9'],
    ['nothing while the list loads', null, [], false, null],
    ['the current season', null, [season('S1'), season('S2', { isCurrent: true })], true, 'S2'],
    ['the first season without a current one', null, [season('S1'), season('S2')], true, 'S1'],
    ['nothing without seasons', null, [], true, null],
  ])('the season shown is %s', (_, query, seasons, loaded, expected) => {
    expect(chosenSeasonId(query, seasons, loaded)).toBe(expected);
  });

  it('builds the standing rows: keys, unknown names, the own row and its picture', () => {
    const rows: Standing[] = [
      { rank: 1, score: 900, ownerId: 'a', username: ' zed ', avatarUrl: 'https://x/a.png' },
      {
        rank: 2,
        score: undefined as unknown as number,
        ownerId: '',
        username: '  ',
        avatarUrl: null,
      },
      { rank: 3, score: 10, ownerId: 'me', username: 'ada', avatarUrl: 'https://x/old.png' },
    ];
    const shown = standingRows(
      rows,
      { uuid: 'me', avatarUrl: 'https://x/new.png' },
      'Unknown player',
    );
    expect(shown.map((r) => [r.key, r.name, r.anonymous, r.isMe, r.score, r.avatarUrl])).toEqual([
      ['a', 'zed', false, false, 900, 'https://x/a.png'],
      ['rank-2-1', 'Unknown player', true, false, 0, null],
      ['me', 'ada', false, true, 10, 'https://x/new.png'],
    ]);
    // Signed out: nobody is the player.
    expect(standingRows(rows, {}, '?').some((r) => r.isMe)).toBe(false);
  });

  it('lays the podium out second, first, third, and shows only the places it has', () => {
    const rows = standingRows(
      [1, 2, 3, 4].map((rank) => ({
        rank,
        score: 10 - rank,
        ownerId: `o${String(rank)}`,
        username: `p${String(rank)}`,
        avatarUrl: null,
      })),
      {},
      '?',
    );
    expect(podiumOf(rows).map((p) => [p.place, p.row.rank])).toEqual([
      [2, 2],
      [1, 1],
      [3, 3],
    ]);
    expect(podiumOf(rows.slice(0, 2)).map((p) => p.place)).toEqual([2, 1]);
    expect(podiumOf([])).toEqual([]);
  });

  it.each([
    [
      'the season of the page',
      [
        tournament('A', { status: 'active', season: { publicId: 'S0' } }),
        tournament('B', { status: 'active' }),
      ],
      'S1',
      'B',
    ],
    ['only running ones', [tournament('A', { status: 'scheduled' })], 'S1', null],
    [
      'any running one without a season',
      [tournament('A', { status: 'active', season: null })],
      null,
      'A',
    ],
    [
      'none of another season',
      [tournament('A', { status: 'active', season: { publicId: 'S0' } })],
      'S1',
      null,
    ],
  ])('the active tournament is %s', (_, list, seasonId, expected) => {
    expect(activeTournamentOf(list, seasonId)?.publicId ?? null).toBe(expected);
  });

  it.each([
    ['the one the address names', ['A', 'B', 'C'], 'C', 'C'],
    ['the first active one otherwise', ['A', 'B', 'C'], 'X', 'B'],
    ['the first one without an active one', ['A', 'C'], null, 'A'],
    ['none in an empty season', [], 'A', null],
  ])('the selected tournament is %s', (_, ids, wanted, expected) => {
    const list = ids.map((id) => tournament(id, { status: id === 'B' ? 'active' : 'closed' }));
    expect(selectedTournamentOf(list, wanted)?.publicId ?? null).toBe(expected);
  });

  it.each([
    ['tournament', true, 'tournament'],
    ['tournament', false, 'tournaments'],
    ['tournaments', false, 'tournaments'],
    ['standings', true, 'standings'],
    ['other', true, 'standings'],
    [undefined, true, 'standings'],
  ])('the query tab %s with a running tournament %s shows %s', (query, running, expected) => {
    expect(shownTab(initialTab(query), running)).toBe(expected);
  });

  it('offers the live tournament tab only while one runs', () => {
    expect(availableTabs(true)).toEqual(['standings', 'tournaments', 'tournament']);
    expect(availableTabs(false)).toEqual(['standings', 'tournaments']);
  });

  it.each([
    ['active', 'play'],
    ['closed', 'success'],
    ['not_counted', 'warning'],
    ['scheduled', 'muted'],
    ['closing', 'muted'],
  ] as const)('a %s tournament has the %s badge', (status, tone) => {
    expect(statusTone(status)).toBe(tone);
  });

  it.each([
    ['fr', 'Statut inconnu', 'En direct'],
    ['en', 'Unknown status', 'Live'],
  ] as const)(
    'shows a neutral badge for a status it does not know, in %s',
    (locale, unknown, live) => {
      setI18nLocale(locale);
      const badge = (status: string) =>
        mount(StatusBadge, {
          props: { status: status as Tournament['status'] },
          global: { plugins: [i18n] },
        });
      // What is drawn: the pause a screen reader hears after the badge is not.
      const drawn = (status: string) => {
        const shown = badge(status).element as HTMLElement;
        const element = shown.cloneNode(true) as HTMLElement;
        for (const pause of element.querySelectorAll('.sr-only')) pause.remove();
        return element.textContent.trim();
      };
      for (const status of ['withdrawn', 'x.y', '<b>z</b>']) {
        expect(drawn(status)).toBe(unknown);
        expect(badge(status).text()).not.toContain('competition.status');
      }
      expect(drawn('active')).toBe(live);
      setI18nLocale('fr');
    },
  );

  it.each([
    [0, '0'],
    [999, '999'],
    [1234567, '1 234 567'],
  ])('writes %d points as %s', (value, text) => {
    expect(formatPoints(value)).toBe(text);
  });

  it('replaces the query on a season change: the current one leaves no id', () => {
    const query = { publicId: 'S2', tournament: 'T1', tab: 'tournaments' };
    expect(seasonQuery(query, season('S1', { isCurrent: true }))).toEqual({ tab: 'tournaments' });
    expect(seasonQuery({}, season('S3'))).toEqual({ publicId: 'S3' });
  });
});

const door = (
  dayNumber: number,
  state: AdventDoor['state'],
  extra: Partial<AdventDoor> = {},
): AdventDoor => ({
  dayNumber,
  state,
  unlocksAt: `2026-12-${String(dayNumber).padStart(2, '0')}T09:00:00Z`,
  endsAt: `2026-12-${String(dayNumber + 1).padStart(2, '0')}T09:00:00Z`,
  game: {
    code: `t${String(dayNumber)}`,
    name: `Table ${String(dayNumber)}`,
    brand: { name: 'Bally' },
  },
  tournament: {
    publicId: `A${String(dayNumber)}`,
    name: `Day ${String(dayNumber)}`,
    startsAt: '2026-12-01T09:00:00Z',
    endsAt: '2026-12-02T09:00:00Z',
    status: 'active',
    nakamaLeaderboardId: '',
  },
  winner: null,
  myResult: null,
  participants: 3,
  ...extra,
});

const calendar = (
  days: AdventDoor[],
  todayDayNumber: number,
  next: AdventCalendar['next'] = null,
): AdventCalendar => ({
  name: 'Avent',
  isRunning: true,
  todayDayNumber,
  serverNow: '2026-12-03T10:00:00Z',
  unlockHour: 9,
  closeHour: 9,
  season: { publicId: 'S1' },
  next,
  days,
});

describe('advent decisions', () => {
  const days = [door(1, 'ended'), door(2, 'ended'), door(3, 'live'), door(4, 'locked')];

  it.each([
    ['the selected open door', calendar(days, 3), 1, 1],
    ['today when the selected door is locked', calendar(days, 3), 4, 3],
    ['today without a selection', calendar(days, 3), null, 3],
    ['the last open door when today is locked', calendar(days, 4), null, 3],
    ['none when every door is locked', calendar([door(1, 'locked')], 1), null, null],
    ['none without a calendar', null, 2, null],
  ])('the door shown is %s', (_, value, selected, expected) => {
    expect(shownDoor(value, selected)?.dayNumber ?? null).toBe(expected);
  });

  it('plays the listed active tournament of a door, else one built from the door', () => {
    const listed = tournament('A3', { status: 'active', registered: true });
    expect(doorTournament(door(3, 'live'), [listed])).toBe(listed);
    const built = doorTournament(
      door(3, 'live', {
        tournament: {
          publicId: 'A3',
          name: 'Day 3',
          startsAt: '2026-12-01T09:00:00Z',
          endsAt: '2026-12-02T09:00:00Z',
          status: 'active',
          nakamaLeaderboardId: 'lb-3',
        },
      }),
      [],
    );
    expect(built).toMatchObject({
      publicId: 'A3',
      name: 'Day 3',
      status: 'active',
      nakamaLeaderboardId: 'lb-3',
      registered: false,
      autoRegister: true,
      advent: { dayNumber: 3 },
      season: null,
      game: { code: 't3', name: 'Table 3', slug: 't3' },
    });
    expect(doorTournament(door(3, 'live', { tournament: null }), [])).toBeNull();
    expect(doorTournament(door(3, 'live', { game: null }), [])).toBeNull();
  });

  it.each([
    [door(5, 'locked'), 'off'],
    [door(5, 'live'), 'live'],
    [door(5, 'ended'), 'red'],
    [door(6, 'ended'), 'amber'],
  ])('lamp of day %# is %s', (value, tone) => {
    expect(lampTone(value)).toBe(tone);
  });

  it('writes hours on two digits', () => {
    expect(hourLabel(9)).toBe('09h');
    expect(hourLabel(21)).toBe('21h');
  });

  it('counts down to the end of today, else to the next door, else nothing', () => {
    const live = door(3, 'live');
    expect(heroCountdownTarget(calendar(days, 3), live)).toEqual({ kind: 'ends', at: live.endsAt });
    const next = { dayNumber: 4, unlocksAt: '2026-12-04T09:00:00Z' };
    expect(heroCountdownTarget(calendar(days, 3, next), null)).toEqual({
      kind: 'next',
      at: next.unlocksAt,
      day: 4,
    });
    expect(heroCountdownTarget(calendar(days, 25), null)).toBeNull();
  });
});

describe('playing a door', () => {
  function setUp(active: Tournament[]) {
    const list = [...active];
    const deps = {
      active: () => list,
      refreshActive: vi.fn(() => {
        list.push(
          tournament('A3', { status: 'active', game: { code: 't3', name: 'Table 3', slug: 't3' } }),
        );
        return Promise.resolve();
      }),
      playTournament: vi.fn((played: Tournament) => Promise.resolve(played.publicId !== '')),
      showError: vi.fn(),
    };
    return { deps, player: createAdventPlay(deps) };
  }

  it('reloads the active list first when it lacks the door’s table, then plays the listed one', async () => {
    const { deps, player } = setUp([]);
    const busy: boolean[] = [];
    await player.play(door(3, 'live'), (value) => busy.push(value));
    expect(deps.refreshActive).toHaveBeenCalledTimes(1);
    expect(deps.playTournament.mock.calls[0]?.[0]).toMatchObject({
      publicId: 'A3',
      season: { publicId: 'S1' },
    });
    expect(busy).toEqual([true, false]);
  });

  it('plays at once when the table has an active tournament', async () => {
    const { deps, player } = setUp([
      tournament('A3', { game: { code: 't3', name: 'T', slug: 't3' } }),
    ]);
    await player.play(door(3, 'live'));
    expect(deps.refreshActive).not.toHaveBeenCalled();
    expect(deps.playTournament).toHaveBeenCalledTimes(1);
  });

  it('ignores a second request while one runs', async () => {
    const { deps, player } = setUp([]);
    let finish: () => void = () => undefined;
    deps.playTournament.mockImplementation(
      () =>
        new Promise<boolean>((resolve) => {
          finish = () => {
            resolve(true);
          };
        }),
    );
    const first = player.play(door(3, 'live'));
    await vi.waitFor(() => {
      expect(deps.playTournament).toHaveBeenCalledTimes(1);
    }, slowMachine);
    await player.play(door(3, 'live'));
    expect(player.busy).toBe(true);
    finish();
    await first;
    expect(deps.playTournament).toHaveBeenCalledTimes(1);
    expect(player.busy).toBe(false);
  });

  it('shows a failed request’s text and ends the busy state', async () => {
    const { deps, player } = setUp([]);
    deps.refreshActive.mockRejectedValueOnce(new Error('service down'));
    const busy: boolean[] = [];
    await player.play(door(3, 'live'), (value) => busy.push(value));
    expect(deps.showError).toHaveBeenCalledWith('service down');
    expect(busy).toEqual([true, false]);
    expect(player.busy).toBe(false);
  });
});
