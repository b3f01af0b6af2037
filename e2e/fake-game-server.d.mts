export interface FakeGameUser {
  id: string;
  username: string;
  display_name: string;
  lang_tag: string;
  location: string;
  timezone: string;
  avatar_url: string;
  custom_id: string;
}

export interface FakeGameRequest {
  transport: "http" | "ws-upgrade";
  method: string;
  path: string;
  query: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
  at: number;
}

export interface FakeFrame {
  dir: "in" | "out";
  uid: string;
  message: Record<string, unknown>;
}

export interface FakeMatchData {
  uid: string;
  match_id: string;
  op_code: string;
  data: string;
  bytes: Uint8Array;
}

export interface FakeMatchEvent {
  kind: "data" | "join" | "leave" | "score";
  matchId: string;
  uid: string;
  op?: number;
  score?: number;
  lost?: boolean;
}

export interface FakeNotification {
  subject?: string;
  content?: unknown;
  // Sent as it is instead of content as JSON.
  rawContent?: string;
  code?: number;
  sender_id?: string;
  persistent?: boolean;
}

export interface FakeScoreSession {
  id: string;
  uid: string;
  kind: "solo" | "match";
  rom: string;
  table?: string;
  tournament?: string;
  matchId?: string;
  token: string;
  nonce?: string;
  lastSeq: number;
  closed: boolean;
  submissions?: number;
}

export interface FakeFailure {
  status?: number;
  code?: number;
  message?: string;
  raw?: string;
  hangMs?: number;
  delayMs?: number;
  loseAnswer?: boolean;
}

export interface FakeTable {
  code: string;
  name: string;
  rom: string;
}

export interface FakeGameServerOptions {
  port?: number;
  serverKey?: string;
  tables?: FakeTable[];
  omitZeroValues?: boolean;
  maxBodyBytes?: number;
  signedSessions?: boolean;
  scoreOf?: (bytes: Uint8Array, payload: Record<string, unknown>) => number;
  matchMinutes?: number;
  checkTournamentStart?: (
    userId: string,
    start: { tournamentId: string; table: string },
  ) => string | null;
}

export const placementPoints: number[];
export function pointsForPlace(rank: number): number;

export interface FakeGameServer {
  host: string;
  port: number;
  url: string;
  serverKey: string;
  requests: FakeGameRequest[];
  frames: FakeFrame[];
  matchDataSent: FakeMatchData[];
  notificationsSent: (FakeNotification & { uid: string; id: string })[];
  users: Map<string, FakeGameUser>;
  scoreSessions: Map<string, FakeScoreSession>;
  matches: Map<
    string,
    { id: string; joinCode: string; isPublic: boolean; creator: string }
  >;
  addUser(user?: {
    id?: string;
    username?: string;
    customId?: string;
    displayName?: string;
  }): string;
  userByName(name: string): FakeGameUser | undefined;
  befriend(a: string, b: string): void;
  requestFriend(from: string, to: string): void;
  setMatchSnapshot(matchId: string, fields: Record<string, unknown>): void;
  snapshotOf(matchId: string): Record<string, unknown>;
  matchPlayerIds(matchId: string): string[];
  onMatchEvent(listener: (event: FakeMatchEvent) => void): () => void;
  setStatus(userId: string, status: string | null): void;
  pushNotification(userId: string, notification: FakeNotification): unknown;
  pushMatchData(
    matchId: string,
    opCode: number,
    payload: unknown,
    options?: { to?: string },
  ): void;
  postMessage(
    channelId: string,
    senderId: string,
    content: unknown,
  ): Record<string, unknown>;
  joinDmAs(userId: string, peerId: string): string;
  createMatch(
    creatorId: string,
    settings?: Record<string, unknown>,
  ): { match_id: string; join_code: string };
  setSeasonBoard(leaderboardId: string, boards: () => string[]): void;
  rankedRecords(leaderboardId: string): Record<string, unknown>[];
  savedRecords(): Record<string, Record<string, unknown>[]>;
  loadRecords(
    saved: Record<string, Record<string, unknown>[]> | undefined,
  ): void;
  savedChannels(): Record<string, unknown>[];
  loadChannels(saved: Record<string, unknown>[] | undefined): void;
  writeRecord(
    leaderboardId: string,
    ownerId: string,
    score: number,
    username?: string,
  ): void;
  setRpc(
    id: string,
    handler: (userId: string, payload: Record<string, unknown>) => unknown,
  ): void;
  clearRpc(id: string): void;
  failNext(key: string, answer?: FakeFailure, times?: number): void;
  // Holds the greeting snapshots of new joins until called with false.
  holdJoinSnapshots(hold?: boolean): void;
  stopPongs(stop?: boolean): void;
  refuseConnections(count: number): void;
  dropSocket(userId: string): void;
  expireSessions(): void;
  setTokenLifetime(seconds: number): void;
  setOmitZeroValues(on: boolean): void;
  setSignedSessions(on: boolean): void;
  setMaxBodyBytes(bytes: number): void;
  setScoreOf(fn: FakeGameServerOptions["scoreOf"] | null): void;
  connectedSockets(userId: string): number;
  close(): Promise<void>;
}

export class GameServerError extends Error {
  constructor(code: number, message: string);
  code: number;
}

export function omitZero<T>(value: T): T;

export function startFakeGameServer(
  options?: FakeGameServerOptions,
): Promise<FakeGameServer>;
