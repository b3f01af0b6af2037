// Small calculations the competition views display.
import type { AdventDoor, Standing, Tournament } from './types';

export function isRegisteredForTournament(t: Pick<Tournament, 'registered' | 'autoRegister'>) {
  return t.registered || t.autoRegister;
}

const tournamentLeaderboardId = (publicId: string) => `tournament_${publicId}`;
export const seasonLeaderboardId = (publicId: string) => `season_${publicId}`;

// The one rule for the leaderboard of a tournament or an advent door: the id the
// tournament names, else the one built from its public id.
export function leaderboardIdOf(tournament: {
  publicId: string;
  nakamaLeaderboardId?: string | null;
}): string {
  const named = tournament.nakamaLeaderboardId?.trim() ?? '';
  return named !== '' ? named : tournamentLeaderboardId(tournament.publicId);
}

const dayMs = 86_400_000;

interface Progress {
  ratio: number;
  daysLeft: number;
  totalDays: number;
}

export function progressOf(startsAt: string, endsAt: string, now: number): Progress | null {
  const start = Date.parse(startsAt);
  const end = Date.parse(endsAt);
  if (Number.isNaN(start) || Number.isNaN(end) || end <= start) return null;
  return {
    ratio: Math.min(1, Math.max(0, (now - start) / (end - start))),
    daysLeft: Math.max(0, Math.ceil((end - now) / dayMs)),
    totalDays: Math.max(1, Math.round((end - start) / dayMs)),
  };
}

export interface StandingGaps {
  toNext: number | null;
  toPodium: number | null;
}

export function standingGaps(rows: Standing[], ownerId: string | null | undefined) {
  if (!ownerId) return null;
  const sorted = rows.slice().sort((a, b) => a.rank - b.rank);
  const index = sorted.findIndex((row) => row.ownerId === ownerId);
  const mine = sorted[index];
  if (mine === undefined) return null;
  let toNext: number | null = null;
  for (let i = index - 1; i >= 0; i -= 1) {
    const above = sorted[i];
    if (above !== undefined && above.score > mine.score) {
      toNext = above.score - mine.score + 1;
      break;
    }
  }
  let toPodium: number | null = null;
  const third = sorted.find((row) => row.rank >= 3);
  if (mine.rank > 3 && third !== undefined && third.score >= mine.score) {
    toPodium = third.score - mine.score + 1;
  }
  return { toNext, toPodium } satisfies StandingGaps;
}

export function nameOrFallback(name: string | null | undefined, fallback: string): string {
  const trimmed = name?.trim() ?? '';
  return trimmed === '' ? fallback : trimmed;
}

export const isDoorOpen = (door: Pick<AdventDoor, 'state'>) => door.state !== 'locked';

const two = (value: number) => String(value).padStart(2, '0');

export function formatCountdown(ms: number, daySuffix: string): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const days = Math.floor(seconds / 86_400);
  const rest = seconds % 86_400;
  const clock = `${two(Math.floor(rest / 3600))}:${two(Math.floor((rest % 3600) / 60))}:${two(rest % 60)}`;
  return days > 0 ? `${String(days)}${daySuffix} ${clock}` : clock;
}
