import { afterEach, describe, expect, it } from 'vitest';
import type { AdventCalendar, AdventDoor, Tournament } from '..';
import { setI18nLocale, t } from '../../i18n';
import {
  adventBoardId,
  adventDoors,
  adventLamps,
  bannerPanel,
  chosenDoor,
  confirmHint,
  counterText,
  doorBoard,
  doorCard,
  doorSelection,
} from './advent-rules';

const now = Date.parse('2026-12-05T12:00:00Z');
const at = (ms: number) => new Date(now + ms).toISOString();
const hour = 3_600_000;
const day = 24 * hour;
// 5 h 3 min 9 s
const short = 5 * hour + 3 * 60_000 + 9_000;

function door(dayNumber: number, state: AdventDoor['state'], over: Partial<AdventDoor> = {}) {
  return {
    dayNumber,
    state,
    unlocksAt: at((dayNumber - 5) * day),
    endsAt: at((dayNumber - 4) * day),
    game: { code: `t${String(dayNumber)}`, name: `Table ${String(dayNumber)}` },
    tournament: {
      publicId: `ADV${String(dayNumber)}`,
      name: `Case ${String(dayNumber)}`,
      startsAt: at((dayNumber - 5) * day),
      endsAt: at((dayNumber - 4) * day),
      status: state === 'live' ? 'active' : state === 'ended' ? 'closed' : 'scheduled',
      nakamaLeaderboardId: '',
    },
    winner: null,
    myResult: null,
    participants: 4,
    ...over,
  } satisfies AdventDoor;
}

function calendar(days: AdventDoor[], over: Partial<AdventCalendar> = {}): AdventCalendar {
  return {
    name: 'Avent 2026',
    isRunning: true,
    todayDayNumber: 5,
    serverNow: at(0),
    unlockHour: 9,
    closeHour: 9,
    season: { publicId: 'S1' },
    next: { dayNumber: 6, unlocksAt: at(short) },
    days,
    ...over,
  };
}

const art = {
  coverFor: (code: string) => (code === 't5' || code === 't2' ? `cover:${code}` : null),
  logoFor: (code: string, fallback?: string | null) =>
    code === 't5' ? `logo:${code}` : (fallback ?? null),
};

afterEach(() => {
  setI18nLocale('fr');
});

describe('the doors shown', () => {
  const running = [
    door(1, 'ended'),
    door(2, 'ended'),
    door(3, 'ended'),
    door(4, 'ended'),
    door(5, 'live'),
    door(6, 'locked'),
    door(7, 'locked'),
  ];

  it.each<[string, AdventCalendar | null, number[]]>([
    [
      'today first, then the older doors, the next locked door last',
      calendar(running),
      [5, 4, 3, 2, 1, 6],
    ],
    ['doors listed out of order', calendar([...running].reverse()), [5, 4, 3, 2, 1, 6]],
    [
      'no door today: the last open door first',
      calendar([door(1, 'ended'), door(2, 'locked'), door(3, 'locked')], {
        next: { dayNumber: 2, unlocksAt: at(short) },
      }),
      [1, 2],
    ],
    [
      'the calendar over: no next door',
      calendar([door(1, 'ended'), door(2, 'ended')], { next: null }),
      [2, 1],
    ],
    [
      'before the first door',
      calendar([door(1, 'locked'), door(2, 'locked')], {
        next: { dayNumber: 1, unlocksAt: at(short) },
      }),
      [1],
    ],
    [
      'a next door missing from the days',
      calendar([door(1, 'live')], { next: { dayNumber: 2, unlocksAt: at(short) } }),
      [1],
    ],
    ['no calendar', null, []],
  ])('%s', (_, value, days) => {
    expect(adventDoors(value).map((d) => d.dayNumber)).toEqual(days);
  });

  it('keeps the chosen door while it is shown, else the first one', () => {
    const doors = adventDoors(calendar(running));
    expect(chosenDoor(doors, 3)?.dayNumber).toBe(3);
    expect(chosenDoor(doors, 7)?.dayNumber).toBe(5);
    expect(chosenDoor(doors, null)?.dayNumber).toBe(5);
    expect(chosenDoor([], 3)).toBeNull();
  });
});

describe('the banner', () => {
  it('lights the live day green, the other open days red when odd and amber when even, locked ones off', () => {
    const lamps = adventLamps(
      calendar([
        door(4, 'ended'),
        door(1, 'ended'),
        door(2, 'ended'),
        door(3, 'live'),
        door(5, 'locked'),
      ]),
    );
    expect(lamps).toEqual([
      { day: 1, tone: 'red' },
      { day: 2, tone: 'amber' },
      { day: 3, tone: 'live' },
      { day: 4, tone: 'amber' },
      { day: 5, tone: 'off' },
    ]);
  });

  it.each<['fr' | 'en', number, string]>([
    ['fr', short, '05:03:09'],
    ['en', short, '05:03:09'],
    ['fr', 2 * day + short, '2j 05:03:09'],
    ['en', 2 * day + short, '2d 05:03:09'],
    ['fr', day, '1j 00:00:00'],
    ['fr', day - 1000, '23:59:59'],
    ['en', -5000, '00:00:00'],
  ])('counts down in %s: %i ms reads %s', (locale, ms, text) => {
    setI18nLocale(locale);
    expect(counterText(at(ms), now, t)).toBe(text);
  });

  it('reads an unreadable time as over', () => {
    expect(counterText('soon', now, t)).toBe('00:00:00');
  });

  it.each<[string, AdventCalendar, AdventDoor | null, { label: string; time: string } | null]>([
    [
      'a door open today: the end of its tournament',
      calendar([door(5, 'live', { endsAt: at(day + short) })]),
      door(5, 'live', { endsAt: at(day + short) }),
      { label: 'Fin du tournoi', time: '1j 05:03:09' },
    ],
    [
      'no door today: the next door’s opening',
      calendar([door(4, 'ended'), door(6, 'locked')], {
        next: { dayNumber: 6, unlocksAt: at(short) },
      }),
      null,
      { label: 'Case 6 dans', time: '05:03:09' },
    ],
    ['neither', calendar([door(4, 'ended')], { next: null }), null, null],
  ])('%s', (_, value, today, panel) => {
    expect(bannerPanel(value, today, now, t)).toEqual(panel);
  });

  it('reads the panel in English', () => {
    setI18nLocale('en');
    const value = calendar([door(6, 'locked')], {
      next: { dayNumber: 6, unlocksAt: at(2 * day + short) },
    });
    expect(bannerPanel(value, null, now, t)).toEqual({ label: 'Door 6 in', time: '2d 05:03:09' });
  });
});

describe('a door card', () => {
  it.each<[string, AdventDoor, Record<string, unknown>]>([
    [
      'locked: its number, no art, a lock and the time to its opening',
      door(6, 'locked', { unlocksAt: at(short) }),
      {
        title: 'Case 6',
        category: 'Case 6',
        tone: 'neutral',
        cover: null,
        logo: null,
        icon: 'lock',
        badge: null,
        meta: 'Ouvre dans 05:03:09',
      },
    ],
    [
      'live: the table, its art, the live badge and the time to its end',
      door(5, 'live', { endsAt: at(day + short) }),
      {
        title: 'Table 5',
        category: 'Case 5',
        tone: 'live',
        cover: 'cover:t5',
        logo: 'logo:t5',
        icon: 'gift',
        badge: 'En cours',
        meta: 'Fin dans 1j 05:03:09',
      },
    ],
    [
      'ended with a winner',
      door(2, 'ended', { winner: ' bruno ' }),
      {
        title: 'Table 2',
        category: 'Case 2',
        tone: 'gold',
        cover: 'cover:t2',
        logo: null,
        icon: 'gift',
        badge: null,
        meta: 'Gagné par bruno',
      },
    ],
    [
      'ended without a winner: the unlock date, and the day’s logo address as logo',
      door(3, 'ended', {
        unlocksAt: '2026-12-03T09:00:00Z',
        game: { code: 't3', name: 'Table 3', logoUrl: 'https://cdn.example.org/t3.png' },
      }),
      {
        title: 'Table 3',
        tone: 'gold',
        cover: null,
        logo: 'https://cdn.example.org/t3.png',
        badge: null,
        meta: '3 déc.',
      },
    ],
    [
      'open without a table: a dash',
      door(4, 'ended', { game: null, winner: '  ' }),
      { title: '—', category: 'Case 4', cover: null, logo: null, code: '' },
    ],
  ])('%s', (_, value, fields) => {
    expect(doorCard(value, now, t, art)).toMatchObject(fields);
  });

  it('speaks English', () => {
    setI18nLocale('en');
    expect(
      doorCard(door(6, 'locked', { unlocksAt: at(2 * day + short) }), now, t, art),
    ).toMatchObject({
      title: 'Door 6',
      meta: 'Opens in 2d 05:03:09',
    });
    expect(doorCard(door(5, 'live', { endsAt: at(short) }), now, t, art)).toMatchObject({
      badge: 'Live',
      meta: 'Ends in 05:03:09',
    });
    expect(doorCard(door(2, 'ended', { winner: 'bruno' }), now, t, art).meta).toBe('Won by bruno');
    expect(
      doorCard(door(3, 'ended', { unlocksAt: '2026-12-03T09:00:00Z' }), now, t, art).meta,
    ).toBe('Dec 3');
  });
});

describe('selecting a door', () => {
  const listed: Tournament = {
    publicId: 'ADV5',
    name: 'Case 5',
    startsAt: at(0),
    endsAt: at(day),
    status: 'active',
    registered: true,
    autoRegister: true,
    advent: { dayNumber: 5 },
    season: { publicId: 'S1' },
    game: { code: 't5', name: 'Table 5', slug: 'table-5' },
    nakamaLeaderboardId: 'lb-5',
    winner: null,
    myResult: { rank: 2, points: 10 },
    participants: 9,
  };

  it.each<[string, AdventDoor, Tournament[], unknown]>([
    ['a locked door does nothing', door(6, 'locked'), [listed], { kind: 'none' }],
    ['an ended door opens its table', door(2, 'ended'), [listed], { kind: 'table', code: 't2' }],
    [
      'an open door without a table does nothing',
      door(5, 'live', { game: null }),
      [],
      { kind: 'none' },
    ],
    [
      'a live door without a tournament does nothing',
      door(5, 'live', { tournament: null }),
      [],
      { kind: 'none' },
    ],
    [
      'a live door plays the active record when listed',
      door(5, 'live'),
      [listed],
      { kind: 'play', record: listed },
    ],
  ])('%s', (_, value, active, selection) => {
    expect(doorSelection(value, active)).toEqual(selection);
  });

  it('builds the record from the door when the active list lacks it', () => {
    const live = door(5, 'live', {
      tournament: {
        publicId: 'ADV5',
        name: 'Case 5',
        startsAt: at(0),
        endsAt: at(day),
        status: 'active',
        nakamaLeaderboardId: 'lb-5',
      },
    });
    expect(doorSelection(live, [{ ...listed, publicId: 'OTHER' }])).toEqual({
      kind: 'play',
      record: {
        publicId: 'ADV5',
        name: 'Case 5',
        startsAt: at(0),
        endsAt: at(day),
        status: 'active',
        nakamaLeaderboardId: 'lb-5',
        registered: false,
        autoRegister: true,
        advent: { dayNumber: 5 },
        season: null,
        game: { code: 't5', name: 'Table 5', slug: 't5' },
        winner: null,
        myResult: null,
        participants: 4,
      },
    });
  });

  it.each<[string, AdventDoor | null, string | null]>([
    ['locked', door(6, 'locked'), null],
    ['live', door(5, 'live'), 'Jouer'],
    ['ended', door(2, 'ended'), 'Détails'],
    ['none', null, null],
  ])('gives the confirm hint of a %s door', (_, value, hint) => {
    const key = confirmHint(value);
    expect(key === null ? null : t(key)).toBe(hint);
  });
});

describe('the leaderboards', () => {
  it.each<[string, AdventDoor | null, { id: string; tableName: string } | null]>([
    [
      'an open door: its tournament’s board',
      door(5, 'live'),
      { id: 'tournament_ADV5', tableName: 'Table 5' },
    ],
    [
      'the id the tournament names',
      door(2, 'ended', {
        tournament: {
          publicId: 'ADV2',
          name: 'Case 2',
          startsAt: at(-3 * day),
          endsAt: at(-2 * day),
          status: 'closed',
          nakamaLeaderboardId: 'lb-2',
        },
      }),
      { id: 'lb-2', tableName: 'Table 2' },
    ],
    ['a locked door: none', door(6, 'locked'), null],
    ['an open door without a tournament: none', door(4, 'ended', { tournament: null }), null],
    ['no door', null, null],
  ])('%s', (_, value, board) => {
    expect(doorBoard(value)).toEqual(board);
  });

  it.each<[string, AdventCalendar | null, string | null]>([
    ['the calendar’s season', calendar([]), 'season_S1'],
    [
      'the id the season names',
      calendar([], { season: { publicId: 'S1', nakamaLeaderboardId: 'lb-s' } as never }),
      'lb-s',
    ],
    ['no season', calendar([], { season: null }), null],
    ['no calendar', null, null],
  ])('the advent standings: %s', (_, value, id) => {
    expect(adventBoardId(value)).toBe(id);
  });
});
