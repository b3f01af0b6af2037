import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { CatalogueGame } from '../../catalogue';
import type { Season, Tournament } from '../../competition';
import { recentRows } from '..';
import { setI18nLocale, t } from '../../i18n';
import type { InstalledTable } from '../../app-state/installation-manifest';
import type { Friend, PresenceStatus } from '../../online';
import { mutualFriendRows } from '../../profile/console/friends-model';
import {
  bestScoreText,
  captionDetail,
  challengeFor,
  expandedCode,
  formatHomeScore,
  friendCards,
  newsCards,
  recentTables,
  recommendedCards,
  recommendedGames,
  tournamentCards,
  type TableArt,
} from './home-rules';

const table = (code: string, name: string, brand = 'Williams', year = '1990'): InstalledTable => ({
  code,
  name,
  brand,
  year,
  version: '1.0',
  image: '',
  tableAuthor: null,
  dmd: null,
  hasNvram: false,
  files: [],
});

const manifest = [
  table('tz', 'Twilight Zone', 'Bally', '1993'),
  table('afm', 'attack from Mars', 'Bally', '1995'),
  table('mm', 'Medieval Madness', 'Williams', '1997'),
  table('bk', 'Black Knight', '', ''),
];

const art: TableArt = {
  nameOf: (code) => ({ afm: 'Attack from Mars', mm: 'Medieval Madness' })[code] ?? null,
  coverFor: (code) => (code === 'unknown' ? null : `https://cdn.example/${code}.og.jpg`),
  logoFor: (code, fallback) =>
    code === 'afm' ? 'https://cdn.example/afm-logo.png' : (fallback ?? null),
};

beforeEach(() => {
  setI18nLocale('fr');
});
afterEach(() => {
  setI18nLocale('fr');
});

describe('the recent tables rail', () => {
  it.each([
    { lastPlayed: null, order: ['afm', 'bk', 'mm', 'tz'] },
    { lastPlayed: 'tz', order: ['tz', 'afm', 'bk', 'mm'] },
    { lastPlayed: 'mm', order: ['mm', 'afm', 'bk', 'tz'] },
    { lastPlayed: 'gone', order: ['afm', 'bk', 'mm', 'tz'] },
  ])('puts $lastPlayed first, then the others by name', ({ lastPlayed, order }) => {
    expect(recentTables(manifest, lastPlayed).map((entry) => entry.code)).toEqual(order);
  });

  it.each([
    { focused: 'mm', lastPlayed: 'tz', expanded: 'mm' },
    { focused: null, lastPlayed: 'tz', expanded: 'tz' },
    { focused: null, lastPlayed: null, expanded: 'afm' },
    { focused: 'gone', lastPlayed: 'gone', expanded: 'afm' },
  ])('expands $expanded when $focused is focused and $lastPlayed was played last', (c) => {
    const rail = recentTables(manifest, c.lastPlayed);
    expect(expandedCode(rail, c.focused, c.lastPlayed)).toBe(c.expanded);
  });

  it('expands nothing without an installed table', () => {
    expect(expandedCode([], null, 'tz')).toBeNull();
  });

  const now = Date.parse('2026-12-15T12:00:00Z');
  it.each([
    {
      what: 'the last played table with its time',
      code: 'tz',
      at: '2026-12-15T09:00:00Z',
      locale: 'fr' as const,
      detail: { kind: 'played', when: 'il y a 3 heures' },
    },
    {
      what: 'the same in English',
      code: 'tz',
      at: '2026-12-15T09:00:00Z',
      locale: 'en' as const,
      detail: { kind: 'played', when: '3 hours ago' },
    },
    {
      what: 'the last played table without a time',
      code: 'tz',
      at: null,
      locale: 'fr' as const,
      detail: { kind: 'details', text: 'Bally · 1993' },
    },
    {
      what: 'a broken time',
      code: 'tz',
      at: 'yesterday',
      locale: 'fr' as const,
      detail: { kind: 'details', text: 'Bally · 1993' },
    },
    {
      what: 'another table',
      code: 'mm',
      at: '2026-12-15T09:00:00Z',
      locale: 'fr' as const,
      detail: { kind: 'details', text: 'Williams · 1997' },
    },
    {
      what: 'a table without brand or year',
      code: 'bk',
      at: null,
      locale: 'fr' as const,
      detail: null,
    },
  ])('captions $what', ({ code, at, locale, detail }) => {
    setI18nLocale(locale);
    const entry = manifest.find((candidate) => candidate.code === code);
    if (entry === undefined) throw new Error(code);
    expect(captionDetail(entry, 'tz', at, now)).toEqual(detail);
  });

  it('captions only the brand or only the year when the other is missing', () => {
    expect(captionDetail(table('a', 'A', 'Gottlieb', ''), null, null)).toEqual({
      kind: 'details',
      text: 'Gottlieb',
    });
    expect(captionDetail(table('a', 'A', ' ', '1979'), null, null)).toEqual({
      kind: 'details',
      text: '1979',
    });
  });

  it('captions a year stored as a number', () => {
    const entry = { ...table('a', 'A', 'Bally'), year: 1995 as unknown as string };
    expect(captionDetail(entry, null, null)).toEqual({ kind: 'details', text: 'Bally · 1995' });
  });
});

describe('the best score text', () => {
  it.each([
    { best: { status: 'pending' as const }, fr: null, en: null },
    {
      best: { status: 'known' as const, score: null },
      fr: 'Pas encore de score',
      en: 'No score yet',
    },
    {
      best: { status: 'known' as const, score: 1234567 },
      fr: 'Meilleur score : 1.234.567',
      en: 'Best score: 1.234.567',
    },
    {
      best: { status: 'known' as const, score: 999.9 },
      fr: 'Meilleur score : 999',
      en: 'Best score: 999',
    },
    { best: { status: 'known' as const, score: 0 }, fr: 'Meilleur score : 0', en: 'Best score: 0' },
  ])('reads $fr / $en', ({ best, fr, en }) => {
    expect(bestScoreText(best, t)).toBe(fr);
    setI18nLocale('en');
    expect(bestScoreText(best, t)).toBe(en);
  });

  it('keeps the dots for big scores in both languages', () => {
    expect(formatHomeScore(12_345_678_901)).toBe('12.345.678.901');
    setI18nLocale('en');
    expect(formatHomeScore(-1500)).toBe('-1.500');
  });
});

const mutual = 0;
const friend = (id: string, username: string, online = true, state = mutual): Friend => ({
  user: { id, username, online },
  state,
});

function rows(
  friends: Friend[],
  presence: Record<string, PresenceStatus> = {},
  ownMatchId: string | null = null,
) {
  return mutualFriendRows(friends, {
    isOnline: (_id, fallback) => fallback,
    presenceOf: (id) => presence[id] ?? null,
    ownMatchId,
  });
}

const inLobby = (tableCode: string, matchId: string): PresenceStatus => ({
  version: 1,
  state: 'lobby',
  tableCode,
  matchId,
});

describe('the challenge for the focused table', () => {
  const friends = [friend('1', 'Alice'), friend('2', 'Bob'), friend('3', 'Chloé', false)];
  it.each([
    {
      what: 'a friend in a lobby on this table is joined',
      presence: { '2': inLobby('afm', 'm-2') },
      own: null,
      code: 'afm',
      offer: { kind: 'join', id: '2' },
    },
    {
      what: 'a friend in a match on this table is joined',
      presence: { '2': { version: 1, state: 'match', tableCode: 'afm', matchId: 'm-2' } },
      own: null,
      code: 'afm',
      offer: { kind: 'join', id: '2' },
    },
    {
      what: 'a friend playing another table is only challenged',
      presence: { '2': inLobby('mm', 'm-2') },
      own: null,
      code: 'afm',
      offer: { kind: 'challenge', id: '1' },
    },
    {
      what: 'a friend in the player own match is only challenged',
      presence: { '2': inLobby('afm', 'm-own') },
      own: 'm-own',
      code: 'afm',
      offer: { kind: 'challenge', id: '1' },
    },
    {
      what: 'a friend in a lobby without a match id is only challenged',
      presence: { '2': { version: 1, state: 'lobby', tableCode: 'afm' } },
      own: null,
      code: 'afm',
      offer: { kind: 'challenge', id: '1' },
    },
    {
      what: 'a friend playing solo on this table is only challenged',
      presence: { '2': { version: 1, state: 'solo', tableCode: 'afm' } },
      own: null,
      code: 'afm',
      offer: { kind: 'challenge', id: '1' },
    },
    {
      what: 'no table focused gives nothing',
      presence: { '2': inLobby('afm', 'm-2') },
      own: null,
      code: null,
      offer: null,
    },
  ] satisfies {
    what: string;
    presence: Record<string, PresenceStatus>;
    own: string | null;
    code: string | null;
    offer: { kind: string; id: string } | null;
  }[])('$what', ({ presence, own, code, offer }) => {
    const found = challengeFor(rows(friends, presence, own), code);
    expect(found === null ? null : { kind: found.kind, id: found.friend.id }).toEqual(offer);
  });

  it('offers nothing when no mutual friend is online', () => {
    const offline = [
      friend('3', 'Chloé', false),
      friend('4', 'Dan', true, 1),
      friend('5', 'Eve', true, 2),
    ];
    expect(challengeFor(rows(offline), 'afm')).toBeNull();
  });
});

describe('the news tab', () => {
  it('shows each news item with its category, icon and creation date, and opens it', () => {
    const item = {
      id: 4,
      title: 'Coupe d’hiver',
      content: '**Bienvenue**',
      createdAt: '2026-12-01T10:00:00Z',
    };
    const cards = newsCards(
      [item, { id: 'n5', title: 'Sans date', content: null, createdAt: null }],
      t,
    );
    expect(cards).toEqual([
      expect.objectContaining({
        key: 'news:4',
        title: 'Coupe d’hiver',
        category: 'Actualité',
        tone: 'news',
        icon: 'newspaper',
        cover: null,
        meta: '1 décembre 2026',
        run: { kind: 'news', item },
      }),
      expect.objectContaining({ key: 'news:n5', meta: null }),
    ]);
    setI18nLocale('en');
    expect(newsCards([item], t)[0]).toMatchObject({ category: 'News', meta: 'December 1, 2026' });
  });
});

describe('the friends tab', () => {
  const friends = [
    friend('1', 'Alice'),
    friend('2', 'Bob'),
    friend('3', 'Chloé'),
    friend('4', 'Dan', false),
    friend('5', 'Eve', true, 2),
  ];
  const presence: Record<string, PresenceStatus> = {
    '1': inLobby('afm', 'm-1'),
    '2': { version: 1, state: 'solo', tableCode: 'unknown' },
  };

  it('shows the online mutual friends, who plays what and who can be joined', () => {
    const cards = friendCards(rows(friends, presence), art, t);
    expect(cards.map((card) => card.key)).toEqual(['friend:1', 'friend:2', 'friend:3']);
    expect(cards[0]).toMatchObject({
      title: 'Alice',
      category: 'En match',
      tone: 'live',
      icon: 'users',
      cover: 'https://cdn.example/afm.og.jpg',
      logo: 'https://cdn.example/afm-logo.png',
      badge: 'Rejoindre',
      meta: 'Joue à Attack from Mars',
      run: { kind: 'join', matchId: 'm-1', tableCode: 'afm', tableName: 'Attack from Mars' },
    });
    expect(cards[1]).toMatchObject({
      category: 'En ligne',
      tone: 'neutral',
      cover: null,
      badge: null,
      meta: 'Joue à unknown',
      run: { kind: 'route', to: { name: 'console-friends' } },
    });
    expect(cards[2]).toMatchObject({ category: 'En ligne', cover: null, meta: null });
  });

  it('reads in English', () => {
    setI18nLocale('en');
    const [alice, bob] = friendCards(rows(friends, presence), art, t);
    expect(alice).toMatchObject({
      category: 'In a match',
      badge: 'Join',
      meta: 'Playing Attack from Mars',
    });
    expect(bob).toMatchObject({ category: 'Online', meta: 'Playing unknown' });
  });

  it('names a friend by user name, else display name, else id', () => {
    const nameless: Friend[] = [
      { user: { id: 'a1', display_name: 'Display', online: true }, state: mutual },
      { user: { id: 'b2', online: true }, state: mutual },
    ];
    expect(friendCards(rows(nameless), art, t).map((card) => card.title)).toEqual([
      'b2',
      'Display',
    ]);
  });
});

const season: Season = {
  publicId: 's-1',
  name: 'Saison d’hiver',
  slug: 'hiver',
  startsAt: '2026-12-01T00:00:00Z',
  endsAt: '2026-12-31T20:00:00Z',
  status: 'active',
  isCurrent: true,
  tournamentCount: 2,
};

const tournament = (
  publicId: string,
  code: string,
  startsAt: string,
  endsAt: string,
): Tournament => ({
  publicId,
  name: `Tournoi ${code}`,
  startsAt,
  endsAt,
  status: 'active',
  registered: false,
  autoRegister: false,
  advent: null,
  season: { publicId: 's-1' },
  game: { code, name: code, slug: code, logoUrl: `https://cdn.example/${code}-t.png` },
  nakamaLeaderboardId: `lb-${code}`,
  winner: null,
  myResult: null,
  participants: 3,
});

describe('the tournaments tab', () => {
  const now = Date.parse('2026-12-15T12:00:00Z');
  const live = tournament('t-1', 'afm', '2026-12-10T00:00:00Z', '2026-12-20T18:00:00Z');
  const later = tournament('t-2', 'mm', '2026-12-18T00:00:00Z', '2026-12-24T18:00:00Z');

  it('puts the season first, then each active tournament, with their window', () => {
    const cards = tournamentCards(season, [live, later], art, t, now);
    expect(cards.map((card) => card.key)).toEqual([
      'season:s-1',
      'tournament:t-1',
      'tournament:t-2',
    ]);
    expect(cards[0]).toMatchObject({
      title: 'Saison d’hiver',
      category: 'Saison',
      tone: 'live',
      icon: 'trophy',
      badge: 'En cours',
      meta: 'Se termine jeu. 31 déc.',
      run: { kind: 'route', to: { name: 'console-competition', query: { publicId: 's-1' } } },
    });
    expect(cards[1]).toMatchObject({
      title: 'Tournoi afm',
      category: 'Tournoi',
      tone: 'tournament',
      cover: 'https://cdn.example/afm.og.jpg',
      logo: 'https://cdn.example/afm-logo.png',
      badge: 'En cours',
      meta: 'Se termine dim. 20 déc.',
      run: { kind: 'tournament', tournament: live },
    });
    expect(cards[2]).toMatchObject({ badge: null, logo: 'https://cdn.example/mm-t.png' });
  });

  it('reads in English', () => {
    setI18nLocale('en');
    const [first, second] = tournamentCards(season, [live], art, t, now);
    expect(first).toMatchObject({
      category: 'Season',
      badge: 'Live now',
      meta: 'Ends Thu, Dec 31',
    });
    expect(second).toMatchObject({ category: 'Tournament', meta: 'Ends Sun, Dec 20' });
  });

  it('shows only the tournaments without a season, and nothing without either', () => {
    expect(tournamentCards(null, [later], art, t, now).map((card) => card.key)).toEqual([
      'tournament:t-2',
    ]);
    expect(tournamentCards(null, [], art, t, now)).toEqual([]);
  });

  it('counts a season that has ended or not begun as not live', () => {
    const ended = { ...season, endsAt: '2026-12-14T00:00:00Z' };
    const coming = { ...season, startsAt: '2026-12-16T00:00:00Z' };
    expect(tournamentCards(ended, [], art, t, now)[0]?.badge).toBeNull();
    expect(tournamentCards(coming, [], art, t, now)[0]?.badge).toBeNull();
  });
});

const game = (id: number, code: string | null, createdAt: string, brand: string | null = 'Stern') =>
  ({
    id,
    code,
    name: `Table ${code ?? String(id)}`,
    brand: brand === null ? null : { name: brand },
    releaseYear: 2020,
    createdAt,
    description: null,
    poster: null,
    banner: null,
    hero: null,
    cover: code === null ? null : `https://cdn.example/${code}.jpg`,
    logo: null,
  }) satisfies CatalogueGame;

describe('the recommended tab', () => {
  const reply = {
    data: [
      game(1, 'old', '2026-01-01T00:00:00Z'),
      game(2, 'inst', '2026-12-10T00:00:00Z'),
      game(3, 'tie-low', '2026-12-01T00:00:00Z'),
      game(4, 'tie-high', '2026-12-01T00:00:00Z', null),
      game(5, null, '2026-12-14T00:00:00Z'),
      game(6, 'newest', '2026-12-12T00:00:00Z', '  '),
    ],
  };
  const installed = new Set(['inst', 'old']);
  const isInstalled = (code: string) => installed.has(code);

  it.each([
    {
      what: 'the three newest, those not installed first',
      installed: ['inst'],
      codes: ['newest', 'tie-high', 'inst'],
    },
    {
      what: 'the three newest when none is installed',
      installed: [],
      codes: ['newest', 'inst', 'tie-high'],
    },
    {
      what: 'never an older table for an installed one',
      installed: ['newest', 'inst', 'tie-high'],
      codes: ['newest', 'inst', 'tie-high'],
    },
  ])('shows $what', ({ installed: codes, codes: wanted }) => {
    const set = new Set(codes);
    expect(recommendedGames(recentRows(reply), (code) => set.has(code)).map((g) => g.code)).toEqual(
      wanted,
    );
  });

  it('shows fewer cards when the catalogue has fewer new tables', () => {
    expect(
      recommendedGames(recentRows({ data: [game(1, 'a', '2026-01-01')] }), isInstalled),
    ).toHaveLength(1);
    expect(recommendedGames([], isInstalled)).toEqual([]);
  });

  it('shows the brand, the og cover and whether the table is installed, and opens the table', () => {
    const cards = recommendedCards(recentRows(reply), isInstalled, t);
    expect(cards).toHaveLength(3);
    expect(cards[0]).toMatchObject({
      key: 'table:newest',
      title: 'Table newest',
      category: 'Table',
      tone: 'neutral',
      cover: expect.stringContaining('newest') as unknown,
      meta: 'Non installée',
      run: { kind: 'route', to: { name: 'console-table', params: { code: 'newest' } } },
    });
    expect(cards[1]).toMatchObject({ category: 'Table', meta: 'Non installée' });
    expect(cards[2]).toMatchObject({ key: 'table:inst', category: 'Stern', meta: 'Installée' });
    setI18nLocale('en');
    expect(recommendedCards(recentRows(reply), isInstalled, t).map((card) => card.meta)).toEqual([
      'Not installed',
      'Not installed',
      'Installed',
    ]);
  });
});

describe('the empty tabs', () => {
  it.each([
    { tab: 'news', fr: 'Aucune actualité pour le moment.', en: 'No news for now.' },
    {
      tab: 'friends',
      fr: "Aucun de vos amis n'est en ligne.",
      en: 'None of your friends are online.',
    },
    { tab: 'tournaments', fr: 'Aucun tournoi en cours.', en: 'No tournament is running.' },
    {
      tab: 'recommended',
      fr: 'Aucune recommandation pour le moment.',
      en: 'No recommendation for now.',
    },
  ])('say so on $tab', ({ tab, fr, en }) => {
    expect(t(`console.home.empty.${tab}`)).toBe(fr);
    setI18nLocale('en');
    expect(t(`console.home.empty.${tab}`)).toBe(en);
  });
});
