// What the console competition page decides from the season data: tab, season shown, phase,
// banner, my season, tournament cards, detail and the pad's hints.
import { formatDate } from '../../i18n/format';
import { formatLeaderboardScore } from '../../online';
import {
  activeTournamentOf,
  isRunningTournament,
  leaderboardIdOf,
  progressOf,
  seasonLeaderboardId,
  seasonPhase,
  standingGaps,
  statusTextKey,
  type Season,
  type SeasonPhase,
  type Standing,
  type Tournament,
  type TournamentStatus,
} from '..';

export const consoleCompetitionTabs = ['season', 'tournaments'] as const;
export type ConsoleCompetitionTab = (typeof consoleCompetitionTabs)[number];

export const consoleCompetitionTabOf = (query: unknown): ConsoleCompetitionTab =>
  query === 'tournaments' ? 'tournaments' : 'season';

export const showsSeasonPicker = (seasons: readonly Season[]): boolean => seasons.length > 1;

export function seasonOptions(
  seasons: readonly Season[],
  currentLabel: string,
): { value: string; label: string }[] {
  return seasons.map((season) => ({
    value: season.publicId,
    label: season.isCurrent ? `${season.name} · ${currentLabel}` : season.name,
  }));
}

// The season's own board when it names one.
export function seasonBoardId(season: { publicId: string; nakamaLeaderboardId?: unknown }): string {
  const named =
    typeof season.nakamaLeaderboardId === 'string' ? season.nakamaLeaderboardId.trim() : '';
  return named !== '' ? named : seasonLeaderboardId(season.publicId);
}

type DaysLine = { kind: 'left'; count: number } | { kind: 'over' } | null;

interface SeasonBanner {
  phase: SeasonPhase;
  days: DaysLine;
  // Elapsed share in whole percent, in the current phase only.
  percent: number | null;
}

export function seasonBanner(
  season: Pick<Season, 'startsAt' | 'endsAt' | 'status'>,
  now: number,
): SeasonBanner {
  const phase = seasonPhase(season, now);
  const progress = progressOf(season.startsAt, season.endsAt, now);
  let days: DaysLine = null;
  if (phase !== 'upcoming') {
    days =
      progress !== null && progress.daysLeft > 0 && phase === 'current'
        ? { kind: 'left', count: progress.daysLeft }
        : { kind: 'over' };
  }
  const percent =
    phase === 'current' && progress !== null ? Math.round(progress.ratio * 100) : null;
  return { phase, days, percent };
}

type MySeason =
  | {
      kind: 'ranked';
      rank: number;
      total: number;
      points: number;
      toNext: number | null;
      toPodium: number | null;
      leader: boolean;
    }
  | { kind: 'unranked'; phase: SeasonPhase };

export function mySeason(
  standings: readonly Standing[],
  uuid: string | null | undefined,
  phase: SeasonPhase,
): MySeason {
  const mine = uuid ? standings.find((row) => row.ownerId === uuid) : undefined;
  if (mine === undefined) return { kind: 'unranked', phase };
  const gaps = standingGaps([...standings], uuid);
  return {
    kind: 'ranked',
    rank: mine.rank,
    total: standings.length,
    points: typeof mine.score === 'number' ? mine.score : 0,
    toNext: gaps?.toNext ?? null,
    toPodium: gaps?.toPodium ?? null,
    leader: mine.rank === 1,
  };
}

// The running tournament of the season; none before the season is known.
export function seasonTournament(
  active: readonly Tournament[],
  seasonId: string | null,
): Tournament | null {
  return seasonId === null ? null : activeTournamentOf(active, seasonId);
}

export const hasTable = (tournament: { game?: { code?: string } | null }): boolean =>
  (tournament.game?.code ?? '') !== '';

export const liveCount = (tournaments: readonly Tournament[]): number =>
  tournaments.filter(isRunningTournament).length;

type CardMeta =
  | { kind: 'rank'; rank: number }
  | { kind: 'winner'; name: string }
  | { kind: 'date'; date: string };

interface TournamentCard {
  status: TournamentStatus;
  live: boolean;
  meta: CardMeta;
}

export function tournamentCard(tournament: Tournament): TournamentCard {
  const winner = tournament.winner?.trim() ?? '';
  const meta: CardMeta =
    tournament.myResult !== null
      ? { kind: 'rank', rank: tournament.myResult.rank }
      : winner !== ''
        ? { kind: 'winner', name: winner }
        : { kind: 'date', date: tournament.startsAt };
  return { status: tournament.status, live: isRunningTournament(tournament), meta };
}

type TournamentDetail =
  | {
      kind: 'closed';
      winner: string | null;
      result: { rank: number; points: number } | null;
      participants: number;
    }
  | { kind: 'scheduled'; startsAt: string }
  | { kind: 'standings'; leaderboardId: string };

export function tournamentDetail(tournament: Tournament): TournamentDetail {
  if (tournament.status === 'closed') {
    const winner = tournament.winner?.trim() ?? '';
    return {
      kind: 'closed',
      winner: winner === '' ? null : winner,
      result: tournament.myResult ?? null,
      participants: tournament.participants,
    };
  }
  if (tournament.status === 'scheduled')
    return { kind: 'scheduled', startsAt: tournament.startsAt };
  return { kind: 'standings', leaderboardId: leaderboardIdOf(tournament) };
}

// What selecting a tournament card does.
export function cardAction(tournament: Tournament): 'play' | 'table' | null {
  if (isRunningTournament(tournament)) return 'play';
  return hasTable(tournament) ? 'table' : null;
}

interface CompetitionHints {
  confirm: 'play' | 'details' | null;
  details: boolean;
}

export function competitionHints(
  tab: ConsoleCompetitionTab,
  chosen: Tournament | null,
): CompetitionHints {
  if (tab !== 'tournaments' || chosen === null) return { confirm: null, details: false };
  const live = isRunningTournament(chosen);
  return { confirm: live ? 'play' : 'details', details: live && hasTable(chosen) };
}

// Points and ranks as the leaderboards beside them write scores: whole numbers.
export const formatWhole = (value: number): string => formatLeaderboardScore(Math.round(value));

export type Translate = (key: string, named?: Record<string, unknown>, plural?: number) => string;

// The banner's dates line: both dates, then the days left or the season's end.
export function bannerLine(
  season: Pick<Season, 'startsAt' | 'endsAt'>,
  days: DaysLine,
  text: Translate,
): string {
  const dates = text('console.competition.window', {
    start: formatDate(season.startsAt),
    end: formatDate(season.endsAt),
  });
  if (days === null) return dates;
  const rest =
    days.kind === 'left'
      ? text('console.competition.daysLeft', { count: days.count }, days.count)
      : text('competition.hero.ended');
  return `${dates} · ${rest}`;
}

export const statusKey = (status: TournamentStatus): string =>
  statusTextKey(status, 'console.competition.status');

export function cardMetaText(meta: CardMeta, text: Translate): string {
  if (meta.kind === 'rank')
    return text('console.competition.rank', { rank: formatWhole(meta.rank) });
  if (meta.kind === 'winner') return text('console.competition.winner', { name: meta.name });
  return formatDate(meta.date, { day: 'numeric', month: 'short', year: undefined });
}

// "My result" of a closed tournament: the rank and the points won, or not ranked.
export function resultText(
  result: { rank: number; points: number } | null,
  text: Translate,
): string {
  if (result === null) return text('competition.history.notRanked');
  const rank = text('console.competition.rank', { rank: formatWhole(result.rank) });
  return `${rank} · +${formatWhole(result.points)} ${text('competition.pts')}`;
}
