// The data rules of the console's match creation form and match lobby.
import type { MatchPhase, MatchPlayer, TableName } from '..';

export const matchNameMaxLength = 32;

// The name of a server table: the catalogue's, else the server's, else its code.
export function tableLabel(
  code: string,
  catalogueName: (code: string) => string | undefined,
  serverTables: readonly TableName[],
): string {
  return (
    catalogueName(code)?.trim() ||
    serverTables.find((table) => table.code === code)?.name.trim() ||
    ''
  );
}

// The server tables installed here, sorted by name ignoring case, with their shown labels.
export function tableOptions(
  serverTables: readonly TableName[],
  isInstalled: ((code: string) => boolean) | null,
  catalogueName: (code: string) => string | undefined,
): { value: string; label: string }[] {
  return serverTables
    .filter((table) => isInstalled === null || isInstalled(table.code))
    .sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()))
    .map((table) => ({
      value: table.code,
      label: catalogueName(table.code)?.trim() || table.name || table.code,
    }));
}

// The chosen table stays while it is offered; else the first option, or none.
export function keptTable(chosen: string, options: readonly { value: string }[]): string {
  return options.some((option) => option.value === chosen) ? chosen : (options[0]?.value ?? '');
}

type LobbySlot =
  | { kind: 'player'; player: MatchPlayer; host: boolean; self: boolean }
  | { kind: 'empty'; index: number };

export function lobbySlots(
  players: readonly MatchPlayer[],
  maxPlayers: number | undefined,
  hostId: string | null,
  selfId: string | null,
): LobbySlot[] {
  const count = Math.max(maxPlayers ?? 0, players.length);
  return Array.from({ length: count }, (_, index): LobbySlot => {
    const player = players[index];
    if (player === undefined) return { kind: 'empty', index };
    return {
      kind: 'player',
      player,
      host: hostId !== null && player.user_id === hostId,
      self: selfId !== null && player.user_id === selfId,
    };
  });
}

interface LobbyStatusInput {
  countdownCancelKey: string | null;
  launchBlockedKey: string | null;
  playerCount: number;
  everyoneReady: boolean;
}

export function lobbyStatusKey(input: LobbyStatusInput): string {
  if (input.countdownCancelKey !== null) return input.countdownCancelKey;
  if (input.launchBlockedKey !== null) return input.launchBlockedKey;
  if (input.playerCount > 0 && input.everyoneReady) return 'console.match.everyoneReady';
  return 'console.match.waitingPlayers';
}

// What the lobby offers: host-only actions in the lobby; the ready toggle while it can change.
export function lobbyActions(phase: MatchPhase | null, isHost: boolean) {
  const inLobby = phase === 'LOBBY';
  return {
    ready: inLobby || phase === 'COUNTDOWN',
    invite: isHost && inLobby,
    settings: isHost && inLobby,
    inviteSlot: isHost && inLobby,
    confirmLeave: phase !== 'RESULT',
  };
}

export function countdownValue(
  phase: MatchPhase | null,
  storeSeconds: number | null,
  snapshotSeconds: number | undefined | null,
): number | null {
  if (phase !== 'COUNTDOWN') return null;
  return storeSeconds ?? snapshotSeconds ?? null;
}

export type OverlayKind = 'countdown' | 'inProgress' | 'waitForEnd' | null;

export function overlayKind(phase: MatchPhase | null): OverlayKind {
  if (phase === 'COUNTDOWN') return 'countdown';
  if (phase === 'STARTING' || phase === 'IN_GAME') return 'inProgress';
  if (phase === 'WAIT_FOR_END') return 'waitForEnd';
  return null;
}

interface ResultRow {
  userId: string;
  rank: string;
  username: string;
  score: number;
  points: number | null;
  self: boolean;
}

const record = (value: unknown): Record<string, unknown> | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
const finite = (value: unknown): number | null =>
  typeof value === 'number' && Number.isFinite(value) ? value : null;

export function resultRows(payload: unknown, selfId: string | null): ResultRow[] {
  const body = record(payload);
  const board = Array.isArray(body?.['leaderboard']) ? (body['leaderboard'] as unknown[]) : [];
  const points = record(body?.['points_earned']);
  return board.flatMap((entry) => {
    const row = record(entry);
    if (row === null) return [];
    const userId = typeof row['user_id'] === 'string' ? row['user_id'] : '';
    const rank = finite(row['rank']) ?? finite(row['position']);
    const username = typeof row['username'] === 'string' ? row['username'] : '';
    return [
      {
        userId,
        rank: rank === null ? '—' : String(rank),
        username: username || '?',
        score: finite(row['score']) ?? 0,
        points: points !== null && userId !== '' ? finite(points[userId]) : null,
        self: selfId !== null && userId !== '' && userId === selfId,
      },
    ];
  });
}

export interface SettingsForm {
  tableCode: string;
  isPublic: boolean;
  gameName: string;
  durationMinutes: number;
  maxPlayers: number;
}

export function settingsForm(settings: {
  game_name?: string | null;
  table_code?: string | null;
  duration_minutes?: number | null;
  max_players?: number | null;
  is_public?: boolean | null;
}): SettingsForm {
  return {
    tableCode: settings.table_code ?? '',
    isPublic: settings.is_public ?? false,
    gameName: settings.game_name ?? '',
    durationMinutes: settings.duration_minutes ?? 10,
    maxPlayers: settings.max_players ?? 4,
  };
}
