// Small codecs shared by the online features: published presence, match data and RPC
// answers.

const presenceStates = ['idle', 'away', 'solo', 'lobby', 'match'] as const;
type PresenceState = (typeof presenceStates)[number];

export interface PresenceStatus {
  version: 1;
  state: PresenceState;
  tableCode?: string;
  matchId?: string;
}

export const defaultPresenceStatus: PresenceStatus = { version: 1, state: 'idle' };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === 'string' && value.trim() !== '' ? value : undefined;
}

// The wire form keeps the key order v, s, t, m so that equal statuses give equal texts.
export function serializePresence(status: PresenceStatus): string {
  const wire: Record<string, unknown> = { v: 1, s: status.state };
  const table = nonBlank(status.tableCode);
  const match = nonBlank(status.matchId);
  if (table !== undefined) wire['t'] = table;
  if (match !== undefined) wire['m'] = match;
  return JSON.stringify(wire);
}

export function parsePresence(text: unknown): PresenceStatus | null {
  if (typeof text !== 'string' || text.trim() === '') return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(value) || value['v'] !== 1) return null;
  const state = value['s'];
  if (typeof state !== 'string' || !(presenceStates as readonly string[]).includes(state)) {
    return null;
  }
  const status: PresenceStatus = { version: 1, state: state as PresenceState };
  const table = nonBlank(value['t']);
  const match = nonBlank(value['m']);
  if (table !== undefined) status.tableCode = table;
  if (match !== undefined) status.matchId = match;
  return status;
}

export function isPlayingPresence(status: PresenceStatus | null | undefined): boolean {
  return status?.state === 'solo' || status?.state === 'lobby' || status?.state === 'match';
}

export function presenceLabelKey(online: boolean, status: PresenceStatus | null | undefined) {
  if (!online) return 'presence.offline';
  switch (status?.state) {
    case 'solo':
      return 'presence.solo';
    case 'lobby':
      return 'presence.lobby';
    case 'match':
      return 'presence.match';
    case 'away':
      return 'presence.away';
    default:
      return 'presence.online';
  }
}

// Match data travels as UTF-8 JSON; nothing or a broken text reads as null.
export function decodeMatchData(data: Uint8Array | null | undefined): unknown {
  if (!data || data.length === 0) return null;
  try {
    return JSON.parse(new TextDecoder().decode(data)) as unknown;
  } catch {
    return null;
  }
}

// A fresh buffer each time: the client encodes the whole underlying buffer, not a view.
// Copied into this realm's Uint8Array, because the client tells bytes from text with
// instanceof, and an encoder of another realm (a test environment's) fails that test.
export function encodeMatchData(value: unknown): Uint8Array {
  return new Uint8Array(new TextEncoder().encode(JSON.stringify(value)));
}

export function decodeRpcAnswer(answer: unknown): Record<string, unknown> | null {
  if (!isRecord(answer)) return null;
  let payload = answer['payload'];
  if (typeof payload === 'string') {
    try {
      payload = JSON.parse(payload);
    } catch {
      return null;
    }
  }
  return isRecord(payload) ? payload : null;
}
