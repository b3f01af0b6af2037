import { afterEach, describe, expect, it } from 'vitest';
import {
  chosenSeasonId,
  seasonQuery,
  selectedTournamentOf,
  type Season,
  type Standing,
  type Tournament,
} from '..';
import { i18n, setI18nLocale } from '../../i18n';
import {
  bannerLine,
  cardAction,
  cardMetaText,
  competitionHints,
  consoleCompetitionTabOf,
  formatWhole,
  liveCount,
  mySeason,
  resultText,
  seasonBanner,
  seasonBoardId,
  seasonOptions,
  seasonTournament,
  showsSeasonPicker,
  statusKey,
  tournamentCard,
  type Translate,
  tournamentDetail,
} from './competition-page';

const day = 86_400_000;
const now = Date.parse('2026-12-15T12:00:00Z');
const at = (offset: number) => new Date(now + offset).toISOString();

const season = (publicId: string, extra: Partial<Season> = {}): Season => ({
  publicId,
  name: `Saison ${publicId}`,
  slug: publicId.toLowerCase(),
  startsAt: at(-10 * day),
  endsAt: at(20 * day),
  status: 'open',
  isCurrent: false,
  tournamentCount: 1,
  ...extra,
});

const tournament = (publicId: string, extra: Partial<Tournament> = {}): Tournament => ({
  publicId,
  name: `Coupe ${publicId}`,
  startsAt: '2026-12-03T18:00:00Z',
  endsAt: '2026-12-10T18:00:00Z',
  status: 'active',
  registered: false,
  autoRegister: false,
  advent: null,
  season: { publicId: 'S1' },
  game: { code: 'afm', name: 'Attack from Mars', slug: 'afm' },
  nakamaLeaderboardId: '',
  winner: null,
  myResult: null,
  participants: 4,
  ...extra,
});

const row = (rank: number, score: number, ownerId: string): Standing => ({
  rank,
  score,
  ownerId,
  username: ownerId,
  avatarUrl: null,
});

describe('the console competition page', () => {
  it.each([
    { query: 'tournaments', tab: 'tournaments' },
    { query: 'season', tab: 'season' },
    { query: 'tournament', tab: 'season' },
    { query: undefined, tab: 'season' },
    { query: ['tournaments'], tab: 'season' },
  ])('opens the $tab tab for the query $query', ({ query, tab }) => {
    expect(consoleCompetitionTabOf(query)).toBe(tab);
  });

  const seasons = [season('S0'), season('S1', { isCurrent: true }), season('S2')];
  it.each([
    { name: 'the address', query: 'S2', list: seasons, loaded: true, shown: 'S2' },
    { name: 'the address before the list', query: 'S0', list: [], loaded: false, shown: 'S0' },
    { name: 'the current season', query: undefined, list: seasons, loaded: true, shown: 'S1' },
    { name: 'an empty address', query: '', list: seasons, loaded: true, shown: 'S1' },
    { name: 'a repeated address', query: ['S2', 'S0'], list: seasons, loaded: true, shown: 'S1' },
    {
      name: 'the first season without a current one',
      query: undefined,
      list: [season('S0'), season('S2')],
      loaded: true,
      shown: 'S0',
    },
    { name: 'nothing before the list', query: undefined, list: [], loaded: false, shown: null },
    { name: 'nothing without seasons', query: undefined, list: [], loaded: true, shown: null },
  ])('shows $name', ({ query, list, loaded, shown }) => {
    expect(chosenSeasonId(query, list, loaded)).toBe(shown);
  });

  it('offers the picker only with more than one season, the current one marked', () => {
    expect(showsSeasonPicker([])).toBe(false);
    expect(showsSeasonPicker([season('S1', { isCurrent: true })])).toBe(false);
    expect(showsSeasonPicker(seasons)).toBe(true);
    expect(seasonOptions(seasons, 'En cours')).toEqual([
      { value: 'S0', label: 'Saison S0' },
      { value: 'S1', label: 'Saison S1 · En cours' },
      { value: 'S2', label: 'Saison S2' },
    ]);
  });

  it.each([
    {
      name: 'the current season removes the id',
      query: { tab: 'tournaments', publicId: 'S0' },
      pick: { publicId: 'S1', isCurrent: true },
      next: { tab: 'tournaments' },
    },
    {
      name: 'another season sets it',
      query: { tab: 'season' },
      pick: { publicId: 'S0', isCurrent: false },
      next: { tab: 'season', publicId: 'S0' },
    },
    {
      name: 'another season replaces it',
      query: { publicId: 'S0' },
      pick: { publicId: 'S2', isCurrent: false },
      next: { publicId: 'S2' },
    },
    {
      name: 'another season forgets the tournament chosen in the old one',
      query: { tab: 'tournaments', tournament: 'T1', publicId: 'S0' },
      pick: { publicId: 'S2', isCurrent: false },
      next: { tab: 'tournaments', publicId: 'S2' },
    },
  ])('picking a season: $name', ({ query, pick, next }) => {
    expect(seasonQuery(query, pick)).toEqual(next);
    expect(query).not.toBe(next);
  });

  it('takes the board the season names, else the one of its public id', () => {
    expect(seasonBoardId({ publicId: 'S1' })).toBe('season_S1');
    expect(seasonBoardId({ publicId: 'S1', nakamaLeaderboardId: ' ' })).toBe('season_S1');
    expect(seasonBoardId({ publicId: 'S1', nakamaLeaderboardId: 'winter' })).toBe('winter');
  });

  it.each([
    {
      name: 'a running season with days left',
      extra: { startsAt: at(-10 * day), endsAt: at(30 * day) },
      banner: { phase: 'current', days: { kind: 'left', count: 30 }, percent: 25 },
    },
    {
      name: 'a season in its last hours: one day left',
      extra: { startsAt: at(-3 * day), endsAt: at(3_600_000) },
      banner: { phase: 'current', days: { kind: 'left', count: 1 }, percent: 99 },
    },
    {
      name: 'an ended season',
      extra: { startsAt: at(-30 * day), endsAt: at(-day) },
      banner: { phase: 'past', days: { kind: 'over' }, percent: null },
    },
    {
      name: 'a season closed before its end',
      extra: { status: 'closed' },
      banner: { phase: 'past', days: { kind: 'over' }, percent: null },
    },
    {
      name: 'an upcoming season',
      extra: { startsAt: at(day), endsAt: at(30 * day) },
      banner: { phase: 'upcoming', days: null, percent: null },
    },
    {
      name: 'a season closed before its start, past as on the desktop',
      extra: { status: 'closed', startsAt: at(day), endsAt: at(30 * day) },
      banner: { phase: 'past', days: { kind: 'over' }, percent: null },
    },
  ])('banners $name', ({ extra, banner }) => {
    expect(seasonBanner(season('S1', extra), now)).toEqual(banner);
  });

  const standings = [row(1, 5200, 'u1'), row(2, 3100, 'me'), row(3, 2950, 'u3'), row(4, 100, 'u4')];
  it.each([
    {
      name: 'second, with the gap to the leader',
      rows: standings,
      uuid: 'me',
      phase: 'current',
      mine: {
        kind: 'ranked',
        rank: 2,
        total: 4,
        points: 3100,
        toNext: 2101,
        toPodium: null,
        leader: false,
      },
    },
    {
      name: 'the leader',
      rows: standings,
      uuid: 'u1',
      phase: 'past',
      mine: {
        kind: 'ranked',
        rank: 1,
        total: 4,
        points: 5200,
        toNext: null,
        toPodium: null,
        leader: true,
      },
    },
    {
      name: 'fourth, with both gaps',
      rows: standings,
      uuid: 'u4',
      phase: 'current',
      mine: {
        kind: 'ranked',
        rank: 4,
        total: 4,
        points: 100,
        toNext: 2851,
        toPodium: 2851,
        leader: false,
      },
    },
    {
      name: 'not ranked in a running season',
      rows: standings,
      uuid: 'stranger',
      phase: 'current',
      mine: { kind: 'unranked', phase: 'current' },
    },
    {
      name: 'not ranked in a past season',
      rows: standings,
      uuid: 'stranger',
      phase: 'past',
      mine: { kind: 'unranked', phase: 'past' },
    },
    {
      name: 'signed out',
      rows: [row(1, 10, '')],
      uuid: null,
      phase: 'upcoming',
      mine: { kind: 'unranked', phase: 'upcoming' },
    },
  ] as const)('reads my season: $name', ({ rows, uuid, phase, mine }) => {
    expect(mySeason(rows, uuid, phase)).toEqual(mine);
  });

  it('plays the running tournament of the shown season only', () => {
    const active = [
      tournament('T9', { season: { publicId: 'S9' } }),
      tournament('T2', { status: 'closing' }),
      tournament('T1'),
    ];
    expect(seasonTournament(active, 'S1')?.publicId).toBe('T1');
    expect(seasonTournament(active, 'S2')).toBeNull();
    expect(seasonTournament(active, null)).toBeNull();
    expect(liveCount(active)).toBe(2);
  });

  it.each([
    {
      name: 'my rank first',
      extra: { myResult: { rank: 3, points: 40 }, winner: 'bruno' },
      card: { status: 'active', live: true, meta: { kind: 'rank', rank: 3 } },
    },
    {
      name: 'the winner',
      extra: { status: 'closed', winner: ' bruno ' },
      card: { status: 'closed', live: false, meta: { kind: 'winner', name: 'bruno' } },
    },
    {
      name: 'the start date without a winner',
      extra: { status: 'scheduled', winner: '  ' },
      card: {
        status: 'scheduled',
        live: false,
        meta: { kind: 'date', date: '2026-12-03T18:00:00Z' },
      },
    },
    {
      name: 'a tournament not counted',
      extra: { status: 'not_counted' },
      card: {
        status: 'not_counted',
        live: false,
        meta: { kind: 'date', date: '2026-12-03T18:00:00Z' },
      },
    },
  ] as const)('cards show $name', ({ extra, card }) => {
    expect(tournamentCard(tournament('T1', extra))).toEqual(card);
  });

  const list = [
    tournament('T0', { status: 'closed' }),
    tournament('T1'),
    tournament('T2', { status: 'scheduled' }),
  ];
  it.each([
    { name: 'the chosen one', list, chosen: 'T2', shown: 'T2' },
    { name: 'the first running one', list, chosen: null, shown: 'T1' },
    { name: 'the first running one for a stale choice', list, chosen: 'gone', shown: 'T1' },
    {
      name: 'the first one without a running one',
      list: [list[0], list[2]],
      chosen: null,
      shown: 'T0',
    },
    { name: 'none in an empty season', list: [], chosen: 'T1', shown: null },
  ])('details $name', ({ list: tournaments, chosen, shown }) => {
    expect(selectedTournamentOf(tournaments as Tournament[], chosen)?.publicId ?? null).toBe(shown);
  });

  it.each([
    {
      name: 'a closed one with my result',
      extra: {
        status: 'closed',
        winner: 'bruno',
        myResult: { rank: 2, points: 80 },
        participants: 12,
      },
      detail: {
        kind: 'closed',
        winner: 'bruno',
        result: { rank: 2, points: 80 },
        participants: 12,
      },
    },
    {
      name: 'a closed one without winner or result',
      extra: { status: 'closed', winner: ' ', participants: 0 },
      detail: { kind: 'closed', winner: null, result: null, participants: 0 },
    },
    {
      name: 'a scheduled one',
      extra: { status: 'scheduled' },
      detail: { kind: 'scheduled', startsAt: '2026-12-03T18:00:00Z' },
    },
    {
      name: 'a running one over its own board',
      extra: { nakamaLeaderboardId: 'cup' },
      detail: { kind: 'standings', leaderboardId: 'cup' },
    },
    {
      name: 'a closing one over the board of its id',
      extra: { status: 'closing' },
      detail: { kind: 'standings', leaderboardId: 'tournament_T1' },
    },
  ] as const)('details $name', ({ extra, detail }) => {
    expect(tournamentDetail(tournament('T1', extra))).toEqual(detail);
  });

  const noTable = { game: { code: '', name: '', slug: '' } };
  it.each([
    { name: 'a running one', extra: {}, action: 'play', hints: { confirm: 'play', details: true } },
    {
      name: 'a running one without a table',
      extra: noTable,
      action: 'play',
      hints: { confirm: 'play', details: false },
    },
    {
      name: 'a closed one',
      extra: { status: 'closed' },
      action: 'table',
      hints: { confirm: 'details', details: false },
    },
    {
      name: 'a scheduled one without a table',
      extra: { status: 'scheduled', ...noTable },
      action: null,
      hints: { confirm: 'details', details: false },
    },
  ] as const)('selecting $name: $action', ({ extra, action, hints }) => {
    const chosen = tournament('T1', extra);
    expect(cardAction(chosen)).toBe(action);
    expect(competitionHints('tournaments', chosen)).toEqual(hints);
    expect(competitionHints('season', chosen)).toEqual({ confirm: null, details: false });
  });

  it('gives no tournament hints without a tournament', () => {
    expect(competitionHints('tournaments', null)).toEqual({ confirm: null, details: false });
  });

  it.each([
    { locale: 'fr', value: 0, text: '0' },
    { locale: 'fr', value: 3100, text: '3\u202f100' },
    { locale: 'fr', value: 1234567.6, text: '1\u202f234\u202f568' },
    { locale: 'en', value: 3100, text: '3.100' },
    { locale: 'en', value: 99.4, text: '99' },
  ] as const)('writes $value as $text in $locale', ({ locale, value, text }) => {
    setI18nLocale(locale);
    expect(formatWhole(value)).toBe(text);
    setI18nLocale('fr');
  });
});

describe('the console competition texts', () => {
  const text: Translate = (key, named = {}, plural) =>
    plural === undefined ? i18n.global.t(key, named) : i18n.global.t(key, named, plural);
  const window = { startsAt: '2026-12-01T12:00:00Z', endsAt: '2027-02-28T12:00:00Z' };
  afterEach(() => {
    setI18nLocale('fr');
  });

  it.each([
    {
      locale: 'fr',
      days: { kind: 'left', count: 1 },
      line: '1 décembre 2026 → 28 février 2027 · Plus que 1 jour',
    },
    {
      locale: 'fr',
      days: { kind: 'left', count: 12 },
      line: '1 décembre 2026 → 28 février 2027 · Plus que 12 jours',
    },
    {
      locale: 'fr',
      days: { kind: 'over' },
      line: '1 décembre 2026 → 28 février 2027 · Saison terminée',
    },
    { locale: 'fr', days: null, line: '1 décembre 2026 → 28 février 2027' },
    {
      locale: 'en',
      days: { kind: 'left', count: 1 },
      line: 'December 1, 2026 → February 28, 2027 · 1 day left',
    },
    {
      locale: 'en',
      days: { kind: 'left', count: 2 },
      line: 'December 1, 2026 → February 28, 2027 · 2 days left',
    },
    {
      locale: 'en',
      days: { kind: 'over' },
      line: 'December 1, 2026 → February 28, 2027 · Season over',
    },
  ] as const)('writes the banner in $locale for $days', ({ locale, days, line }) => {
    setI18nLocale(locale);
    expect(bannerLine(window, days, text)).toBe(line);
  });

  it.each([
    {
      locale: 'fr',
      badges: ['À venir', 'En cours', 'Clôture', 'Terminé', 'Non comptabilisé'],
      rank: '1\u202f200ᵉ',
      winner: 'Vainqueur : bruno',
      date: '3 déc.',
      result: '2ᵉ · +80 pts',
      unranked: 'Non classé',
    },
    {
      locale: 'en',
      badges: ['Upcoming', 'Live', 'Closing', 'Finished', 'Not counted'],
      rank: '#1.200',
      winner: 'Winner: bruno',
      date: 'Dec 3',
      result: '#2 · +80 pts',
      unranked: 'Not ranked',
    },
  ] as const)('writes the tournament cards and results in $locale', (wanted) => {
    setI18nLocale(wanted.locale);
    const statuses = ['scheduled', 'active', 'closing', 'closed', 'not_counted'] as const;
    expect(statuses.map((status) => text(statusKey(status)))).toEqual(wanted.badges);
    expect(cardMetaText({ kind: 'rank', rank: 1200 }, text)).toBe(wanted.rank);
    expect(cardMetaText({ kind: 'winner', name: 'bruno' }, text)).toBe(wanted.winner);
    expect(cardMetaText({ kind: 'date', date: '2026-12-03T18:00:00Z' }, text)).toBe(wanted.date);
    expect(resultText({ rank: 2, points: 80 }, text)).toBe(wanted.result);
    expect(resultText(null, text)).toBe(wanted.unranked);
  });

  it.each([
    ['fr', 'Statut inconnu'],
    ['en', 'Unknown status'],
  ] as const)('names a status the service invents with a neutral badge in %s', (locale, badge) => {
    setI18nLocale(locale);
    for (const status of ['withdrawn', '<img src=x>', ''])
      expect(text(statusKey(status as Tournament['status']))).toBe(badge);
  });
});
