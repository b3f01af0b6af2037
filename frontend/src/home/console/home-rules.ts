// What the console home shows: the recent tables rail and its caption, the challenge offered
// for the focused table, and the cards of the four feed tabs.
import type { RouteLocationRaw } from 'vue-router';
import type { CatalogueGame } from '../../catalogue';
import type { Season, Tournament } from '../../competition';
import { formatDate, formatNumber, formatRelativeTime } from '../../i18n/format';
import type { InstalledTable } from '../../app-state/installation-manifest';
import { coverOf, logoOf } from '../../catalogue/console';
import type { FriendRow } from '../../profile/console';

export const homeTabs = ['news', 'friends', 'tournaments', 'recommended'] as const;
export type HomeTab = (typeof homeTabs)[number];

const recommendedCount = 3;

type Translate = (key: string, params?: Record<string, unknown>) => string;

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

// Every installed table: the last played first, the others by name.
export function recentTables(
  manifest: readonly InstalledTable[],
  lastPlayedCode: string | null,
): InstalledTable[] {
  const rank = (table: InstalledTable) => (table.code === lastPlayedCode ? 0 : 1);
  return [...manifest].sort((a, b) => rank(a) - rank(b) || collator.compare(a.name, b.name));
}

// The focused table, else the last played, else the first.
export function expandedCode(
  rail: readonly InstalledTable[],
  focusedCode: string | null,
  lastPlayedCode: string | null,
): string | null {
  const has = (code: string | null) => code !== null && rail.some((table) => table.code === code);
  if (has(focusedCode)) return focusedCode;
  if (has(lastPlayedCode)) return lastPlayedCode;
  return rail[0]?.code ?? null;
}

type CaptionDetail = { kind: 'played'; when: string } | { kind: 'details'; text: string };

// "Played {when}" for the last played table when the time is known, else brand · year.
export function captionDetail(
  table: InstalledTable,
  lastPlayedCode: string | null,
  lastPlayedAt: string | null,
  now: number = Date.now(),
): CaptionDetail | null {
  if (table.code === lastPlayedCode && lastPlayedAt) {
    const when = formatRelativeTime(lastPlayedAt, now);
    if (when !== null) return { kind: 'played', when };
  }
  // Older records may lack either, or hold the year as a number.
  const parts: unknown[] = [table.brand, table.year];
  const text = parts
    .map((part) =>
      typeof part === 'string'
        ? part.trim()
        : typeof part === 'number' && Number.isFinite(part)
          ? String(part)
          : '',
    )
    .filter((part) => part !== '')
    .join(' · ');
  return text === '' ? null : { kind: 'details', text };
}

// No decimals, "." between thousands, whatever the language.
export function formatHomeScore(score: number): string {
  return formatNumber(Math.trunc(score), { maximumFractionDigits: 0 }).replace(/,/g, '.');
}

export type BestScore = { status: 'pending' } | { status: 'known'; score: number | null };

export function bestScoreText(best: BestScore, t: Translate): string | null {
  if (best.status === 'pending') return null;
  return best.score === null
    ? t('console.home.noScore')
    : t('console.home.bestScore', { score: formatHomeScore(best.score) });
}

type Challenge = { kind: 'join'; friend: FriendRow } | { kind: 'challenge'; friend: FriendRow };

// A friend in a lobby or match on this table is joined; else the first online friend is
// challenged.
export function challengeFor(friends: readonly FriendRow[], code: string | null): Challenge | null {
  if (code === null) return null;
  const online = friends.filter((friend) => friend.online);
  const playing = online.find((friend) => friend.canJoin && friend.tableCode === code);
  if (playing !== undefined) return { kind: 'join', friend: playing };
  const first = online[0];
  return first === undefined ? null : { kind: 'challenge', friend: first };
}

export type FeedTone = 'news' | 'live' | 'tournament' | 'neutral';
export type FeedIcon = 'newspaper' | 'users' | 'trophy';

type FeedRun =
  | { kind: 'news'; item: HomeNews }
  | { kind: 'join'; matchId: string; tableCode: string; tableName: string | null }
  | { kind: 'route'; to: RouteLocationRaw }
  | { kind: 'tournament'; tournament: Tournament };

export interface FeedCard {
  key: string;
  title: string;
  category: string;
  tone: FeedTone;
  cover: string | null;
  logo: string | null;
  code: string;
  icon: FeedIcon | null;
  badge: string | null;
  meta: string | null;
  run: FeedRun;
}

export interface HomeNews {
  id: number | string;
  title: string;
  content: string | null;
  createdAt: string | null;
}

// What the cards know of a table from the catalogue.
export interface TableArt {
  nameOf: (code: string) => string | null;
  coverFor: (code: string) => string | null;
  logoFor: (code: string, fallback?: string | null) => string | null;
}

const dayOf = (value: string | null): string | null => (value ? formatDate(value) : null);

export function newsCards(news: readonly HomeNews[], t: Translate): FeedCard[] {
  return news.map((item) => ({
    key: `news:${String(item.id)}`,
    title: item.title,
    category: t('console.home.categories.news'),
    tone: 'news',
    cover: null,
    logo: null,
    code: '',
    icon: 'newspaper',
    badge: null,
    meta: dayOf(item.createdAt),
    run: { kind: 'news', item },
  }));
}

export function friendCards(
  friends: readonly FriendRow[],
  art: TableArt,
  t: Translate,
): FeedCard[] {
  return friends
    .filter((friend) => friend.online)
    .map((friend) => {
      const code = friend.tableCode ?? '';
      const tableName = code === '' ? null : (art.nameOf(code) ?? code);
      return {
        key: `friend:${friend.id}`,
        title: friend.name,
        category: t(
          friend.inMatch ? 'console.home.categories.inMatch' : 'console.home.categories.online',
        ),
        tone: friend.inMatch ? 'live' : 'neutral',
        cover: code === '' ? null : art.coverFor(code),
        logo: code === '' ? null : art.logoFor(code),
        code,
        icon: 'users',
        badge: friend.inMatch ? t('console.friends.join') : null,
        meta: tableName === null ? null : t('console.home.playing', { table: tableName }),
        run:
          friend.inMatch && friend.matchId !== null
            ? { kind: 'join', matchId: friend.matchId, tableCode: code, tableName }
            : { kind: 'route', to: { name: 'console-friends' } },
      } satisfies FeedCard;
    });
}

const endsOn = (value: string): string =>
  formatDate(value, { weekday: 'short', day: 'numeric', month: 'short', year: undefined });

function isLive(window: { startsAt: string; endsAt: string }, now: number): boolean {
  const start = Date.parse(window.startsAt);
  const end = Date.parse(window.endsAt);
  return !Number.isNaN(start) && !Number.isNaN(end) && start <= now && now <= end;
}

// The current season first, then every active tournament.
export function tournamentCards(
  season: Season | null,
  active: readonly Tournament[],
  art: TableArt,
  t: Translate,
  now: number = Date.now(),
): FeedCard[] {
  const badge = (window: { startsAt: string; endsAt: string }) =>
    isLive(window, now) ? t('console.home.liveNow') : null;
  const meta = (endsAt: string) =>
    endsAt ? t('console.home.ends', { date: endsOn(endsAt) }) : null;
  const cards: FeedCard[] = [];
  if (season !== null) {
    cards.push({
      key: `season:${season.publicId}`,
      title: season.name,
      category: t('console.home.categories.season'),
      tone: 'live',
      cover: null,
      logo: null,
      code: '',
      icon: 'trophy',
      badge: badge(season),
      meta: meta(season.endsAt),
      run: {
        kind: 'route',
        to: { name: 'console-competition', query: { publicId: season.publicId } },
      },
    });
  }
  for (const tournament of active) {
    const code = tournament.game.code;
    cards.push({
      key: `tournament:${tournament.publicId}`,
      title: tournament.name,
      category: t('console.library.tournament'),
      tone: 'tournament',
      cover: code === '' ? null : art.coverFor(code),
      logo: art.logoFor(code, tournament.game.logoUrl ?? null),
      code,
      icon: 'trophy',
      badge: badge(tournament),
      meta: meta(tournament.endsAt),
      run: { kind: 'tournament', tournament },
    });
  }
  return cards;
}

// The three newest tables (the list comes newest first), those not installed first.
export function recommendedGames(
  recent: readonly CatalogueGame[],
  isInstalled: (code: string) => boolean,
): (CatalogueGame & { code: string })[] {
  const newest = recent
    .filter((game): game is CatalogueGame & { code: string } => Boolean(game.code))
    .slice(0, recommendedCount);
  const installed = (game: { code: string }) => (isInstalled(game.code) ? 1 : 0);
  return newest.sort((a, b) => installed(a) - installed(b));
}

export function recommendedCards(
  recent: readonly CatalogueGame[],
  isInstalled: (code: string) => boolean,
  t: Translate,
): FeedCard[] {
  return recommendedGames(recent, isInstalled).map((game) => ({
    key: `table:${game.code}`,
    title: game.name,
    category: game.brand?.name.trim() || t('console.home.categories.table'),
    tone: 'neutral',
    cover: coverOf(game),
    logo: logoOf(game),
    code: game.code,
    icon: null,
    badge: null,
    meta: t(isInstalled(game.code) ? 'console.home.installed' : 'console.home.notInstalled'),
    run: { kind: 'route', to: { name: 'console-table', params: { code: game.code } } },
  }));
}
