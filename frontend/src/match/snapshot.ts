// The match as the server reports it, and the op codes of both directions.
import { isRecord } from '../lib/is-record';

export { isRecord };

const matchPhases = [
  'LOBBY',
  'COUNTDOWN',
  'STARTING',
  'IN_GAME',
  'WAIT_FOR_END',
  'RESULT',
] as const;
export type MatchPhase = (typeof matchPhases)[number];

export interface MatchPlayer {
  user_id: string;
  username?: string;
  ready?: boolean;
  game_ready?: boolean;
  best_score?: number;
}

export interface MatchSettings {
  game_name?: string;
  table_name?: string;
  table_code?: string;
  duration_minutes?: number;
  max_players?: number;
  is_public?: boolean;
}

export interface RankingRow {
  position: number;
  user_id: string;
  username?: string;
  score: number;
}

export interface MatchSnapshot {
  phase: MatchPhase;
  players: MatchPlayer[];
  settings?: MatchSettings;
  settings_complete?: boolean;
  launch_blocked_reason?: string | null;
  host_id?: string;
  host_username?: string;
  creator_id?: string;
  join_code?: string;
  countdown_seconds?: number;
  ends_at_unix?: number;
  game_ready_seconds_left?: number;
  duration_seconds_left?: number;
  ranking?: RankingRow[];
  scores?: Record<string, number>;
}

export interface StartMatchPayload {
  table_code?: string;
  rom_code?: string;
  [key: string]: unknown;
}

interface ResultRow {
  user_id: string;
  username?: string;
  score?: number;
  rank?: number;
  position?: number;
}

export interface MatchResultPayload {
  leaderboard?: ResultRow[];
  points_earned?: Record<string, number>;
  [key: string]: unknown;
}

// Client to server; each carries no payload.
export const clientOp = { ready: 0, notReady: 1, gameReady: 11, endAck: 22 } as const;

// Server to client.
export const serverOp = {
  matchSnapshot: 1,
  readyChanged: 2,
  countdownTick: 3,
  countdownCancelled: 4,
  hostChanged: 5,
  gameReadyChanged: 6,
  gameStartCancelled: 7,
  startMatch: 10,
  inGameStarted: 12,
  scoreUpdate: 13,
  rankingUpdate: 14,
  waitForEnd: 21,
  matchResult: 30,
} as const;

export function isValidSnapshot(value: unknown): value is MatchSnapshot {
  return (
    isRecord(value) &&
    typeof value['phase'] === 'string' &&
    (matchPhases as readonly string[]).includes(value['phase']) &&
    Array.isArray(value['players'])
  );
}

export const finiteNumber = (value: unknown): number | null => {
  if (typeof value === 'number' && Number.isFinite(value)) return value;
  // 64-bit numbers may come as text.
  if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value)))
    return Number(value);
  return null;
};

export const nonEmptyText = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;
