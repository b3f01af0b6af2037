// What the competition page decides from the season data: phase, rows, tabs, selection.
import { nameOrFallback } from './helpers';
import { isRunningTournament } from './tournaments';
import type { Season, Standing, Tournament, TournamentStatus } from './types';

export type SeasonPhase = 'current' | 'upcoming' | 'past';
export type CompetitionTab = 'standings' | 'tournaments' | 'tournament';
type BadgeTone = 'play' | 'success' | 'warning' | 'muted';

export function seasonPhase(
  season: Pick<Season, 'startsAt' | 'endsAt' | 'status'>,
  now: number,
): SeasonPhase {
  if (season.status === 'closed') return 'past';
  const end = Date.parse(season.endsAt);
  if (!Number.isNaN(end) && now >= end) return 'past';
  const start = Date.parse(season.startsAt);
  if (!Number.isNaN(start) && now < start) return 'upcoming';
  return 'current';
}

export interface StandingRow {
  key: string;
  ownerId: string;
  rank: number;
  score: number;
  name: string;
  anonymous: boolean;
  isMe: boolean;
  avatarUrl: string | null;
}

export function standingRows(
  rows: Standing[],
  me: { uuid?: string | null | undefined; avatarUrl?: string | null | undefined },
  unknownName: string,
): StandingRow[] {
  return rows.map((row, index) => {
    const isMe = Boolean(me.uuid) && row.ownerId === me.uuid;
    const own =
      typeof me.avatarUrl === 'string' && me.avatarUrl.trim() !== '' ? me.avatarUrl : null;
    return {
      key: row.ownerId || `rank-${String(row.rank)}-${String(index)}`,
      ownerId: row.ownerId,
      rank: row.rank,
      score: typeof row.score === 'number' ? row.score : 0,
      name: nameOrFallback(row.username, unknownName),
      anonymous: nameOrFallback(row.username, '') === '',
      isMe,
      avatarUrl: isMe ? own : row.avatarUrl,
    };
  });
}

// The season shown: the one the address names, else the current one once the list is in,
// else the first listed. An address value that is not one id (none, empty, repeated) names none.
export function chosenSeasonId(
  queryId: unknown,
  seasons: readonly Season[],
  seasonsLoaded: boolean,
): string | null {
  if (typeof queryId === 'string' && queryId !== '') return queryId;
  if (!seasonsLoaded) return null;
  return (seasons.find((s) => s.isCurrent) ?? seasons[0])?.publicId ?? null;
}

export function activeTournamentOf(
  active: readonly Tournament[],
  seasonId: string | null,
): Tournament | null {
  const running = active.filter(isRunningTournament);
  if (seasonId === null) return running[0] ?? null;
  return running.find((t) => t.season?.publicId === seasonId) ?? null;
}

// The tournament shown in the detail: the one chosen, else the first running, else the first.
export function selectedTournamentOf(
  list: readonly Tournament[],
  wanted: string | null | undefined,
): Tournament | null {
  return (
    list.find((t) => wanted && t.publicId === wanted) ??
    list.find(isRunningTournament) ??
    list[0] ??
    null
  );
}

export function availableTabs(hasActive: boolean): CompetitionTab[] {
  return hasActive ? ['standings', 'tournaments', 'tournament'] : ['standings', 'tournaments'];
}

export function initialTab(queryTab: unknown): CompetitionTab {
  return queryTab === 'tournament' || queryTab === 'tournaments' ? queryTab : 'standings';
}

// The tab shown: the chosen one while it exists, the tournaments list when the running
// tournament went away.
export function shownTab(chosen: CompetitionTab, hasActive: boolean): CompetitionTab {
  return chosen === 'tournament' && !hasActive ? 'tournaments' : chosen;
}

const knownStatuses: readonly string[] = [
  'scheduled',
  'active',
  'closing',
  'closed',
  'not_counted',
] satisfies TournamentStatus[];

// The service may send a status this build does not know; its badge then reads "unknown".
export function statusTextKey(status: TournamentStatus, prefix = 'competition.status'): string {
  return `${prefix}.${knownStatuses.includes(status) ? status : 'unknown'}`;
}

export function statusTone(status: TournamentStatus): BadgeTone {
  if (status === 'active') return 'play';
  if (status === 'closed') return 'success';
  if (status === 'not_counted') return 'warning';
  return 'muted';
}

interface PodiumPlace {
  row: StandingRow;
  place: 1 | 2 | 3;
}

// Second, first, third, as the podium stands.
export function podiumOf(rows: StandingRow[]): PodiumPlace[] {
  const places: PodiumPlace[] = [];
  const [first, second, third] = rows;
  if (second !== undefined) places.push({ row: second, place: 2 });
  if (first !== undefined) places.push({ row: first, place: 1 });
  if (third !== undefined) places.push({ row: third, place: 3 });
  return places;
}

// Points read the same in every language: a space between thousands.
export function formatPoints(value: number): string {
  return new Intl.NumberFormat('en-US').format(value).replace(/,/g, ' ');
}

// The address after a season is picked: the chosen tournament belongs to the old season, and
// the current season leaves no id behind.
export function seasonQuery<Q extends Record<string, unknown>>(
  query: Q,
  season: Pick<Season, 'publicId' | 'isCurrent'>,
): Q {
  const next: Record<string, unknown> = { ...query };
  delete next['tournament'];
  if (season.isCurrent) delete next['publicId'];
  else next['publicId'] = season.publicId;
  return next as Q;
}
