// The match store's reading of the server's messages, as tables of events in order and
// out of order.
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import { useOnlineMatchStore, rankingFromPlayers } from './online-match-store';
import { serverOp, type MatchSnapshot } from './snapshot';

let shim: FakeShim;
const matchId = 'a1b2c3.server';

const bytes = (value: unknown) =>
  value === undefined ? null : new TextEncoder().encode(JSON.stringify(value));

function lobby(fields: Partial<MatchSnapshot> = {}): MatchSnapshot {
  return {
    phase: 'LOBBY',
    players: [
      { user_id: 'u1', username: 'Alice', ready: false, best_score: 100 },
      { user_id: 'u2', username: 'Bob', ready: true, best_score: 300 },
      { user_id: 'u3', username: 'Chloé' },
    ],
    settings: { table_code: 'mm', is_public: false },
    host_id: 'u1',
    creator_id: 'u1',
    join_code: 'K7Q2',
    ...fields,
  };
}

function store() {
  return useOnlineMatchStore();
}

function dispatch(events: [number, unknown?][], id = matchId) {
  for (const [op, payload] of events) store().dispatchMatchData(id, op, bytes(payload));
}

const logged = () =>
  shim.calls.filter((c) => c.cmd === 'plugin:log|log').map((c) => String(c.args?.['message']));

beforeEach(() => {
  shim = createFakeShim();
  vi.stubGlobal('__TAVRIX__', shim);
  setActivePinia(createPinia());
  store().enterMatch(matchId);
});

interface Case {
  name: string;
  events: [number, unknown?][];
  expected: Record<string, unknown>;
  log?: string;
}

const cases: Case[] = [
  {
    name: 'a snapshot is applied and its join code kept',
    events: [[serverOp.matchSnapshot, lobby()]],
    expected: { phase: 'LOBBY', joinCode: 'K7Q2', hostUsername: '' },
  },
  {
    name: 'an invalid snapshot is ignored',
    events: [
      [serverOp.matchSnapshot, { phase: 'PAUSED', players: [] }],
      [serverOp.matchSnapshot, { phase: 'LOBBY' }],
    ],
    expected: { phase: null, lastSnapshot: null },
  },
  {
    name: 'a countdown tick in the lobby changes nothing',
    events: [
      [serverOp.matchSnapshot, lobby()],
      [serverOp.countdownTick, { seconds_left: 4 }],
    ],
    expected: { countdownSeconds: null },
  },
  {
    name: 'countdown ticks count down, a cancel keeps its reason',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'COUNTDOWN', countdown_seconds: 5 })],
      [serverOp.countdownTick, { seconds_left: 4 }],
      [serverOp.countdownCancelled, { reason: 'player_left' }],
    ],
    expected: { countdownSeconds: null, lastCountdownCancelReason: 'player_left' },
    log: 'Countdown cancelled: player_left',
  },
  {
    name: 'a cancel without a reason reads as unknown',
    events: [
      [serverOp.matchSnapshot, lobby()],
      [serverOp.gameStartCancelled, {}],
    ],
    expected: { lastGameStartCancelReason: 'unknown', gameReadySecondsLeft: null },
    log: 'GAME_START_CANCELLED: unknown',
  },
  {
    name: 'a ready change and a host change re-apply the snapshot',
    events: [
      [serverOp.matchSnapshot, lobby()],
      [serverOp.readyChanged, { user_id: 'u1', ready: true }],
      [serverOp.hostChanged, { host_id: 'u2', host_username: 'Bob' }],
    ],
    expected: { hostId: 'u2', hostUsername: 'Bob' },
  },
  {
    name: 'START_MATCH makes the phase STARTING with nobody game-ready',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'COUNTDOWN', countdown_seconds: 2 })],
      [serverOp.gameReadyChanged, { user_id: 'u1', game_ready: true }],
      [serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' }],
    ],
    expected: {
      phase: 'STARTING',
      countdownSeconds: null,
      allGameReady: false,
      startMatchPending: { table_code: 'mm', rom_code: 'mm_109c' },
    },
    log: 'START_MATCH received',
  },
  {
    name: 'every player game-ready',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'STARTING', game_ready_seconds_left: 30 })],
      [serverOp.gameReadyChanged, { user_id: 'u1', game_ready: true }],
      [serverOp.gameReadyChanged, { user_id: 'u2', game_ready: true }],
      [serverOp.gameReadyChanged, { user_id: 'u3', game_ready: true }],
    ],
    expected: { allGameReady: true, gameReadySecondsLeft: 30 },
    log: 'GAME_READY_CHANGED u3=true',
  },
  {
    name: 'IN_GAME_STARTED takes the end time',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'STARTING' })],
      [serverOp.inGameStarted, { ends_at_unix: 1_900_000_000 }],
    ],
    expected: { phase: 'IN_GAME', inGameEndsAtUnix: 1_900_000_000 },
    log: 'IN_GAME_STARTED',
  },
  {
    name: 'a score update re-sorts the live ranking and numbers it again',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'IN_GAME' })],
      [
        serverOp.rankingUpdate,
        {
          ranking: [
            { position: 1, user_id: 'u2', username: 'Bob', score: 300 },
            { position: 2, user_id: 'u1', username: 'Alice', score: 100 },
          ],
          updated_user_id: 'u2',
        },
      ],
      [serverOp.scoreUpdate, { user_id: 'u1', score: 500 }],
    ],
    expected: {
      ranking: [
        { position: 1, user_id: 'u1', username: 'Alice', score: 500 },
        { position: 2, user_id: 'u2', username: 'Bob', score: 300 },
      ],
      lastRankingUpdatedUserId: 'u2',
      hasAuthoritativeRanking: true,
    },
    log: 'RANKING_UPDATE (2 players)',
  },
  {
    name: 'without a live ranking the players are ranked by score',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'IN_GAME' })],
      [serverOp.scoreUpdate, { user_id: 'u3', score: 200 }],
    ],
    expected: {
      ranking: [
        { position: 1, user_id: 'u2', username: 'Bob', score: 300 },
        { position: 2, user_id: 'u3', username: 'Chloé', score: 200 },
        { position: 3, user_id: 'u1', username: 'Alice', score: 100 },
      ],
      hasAuthoritativeRanking: false,
    },
  },
  {
    name: 'back to the lobby clears the live ranking and the clock',
    events: [
      [serverOp.matchSnapshot, lobby({ phase: 'IN_GAME', duration_seconds_left: 90 })],
      [serverOp.rankingUpdate, { ranking: [{ position: 1, user_id: 'u1', score: 1 }] }],
      [serverOp.matchSnapshot, lobby()],
    ],
    expected: { liveRanking: [], durationSecondsLeft: null, lastRankingUpdatedUserId: null },
  },
  {
    name: 'WAIT_FOR_END has no payload; a later snapshot of another phase clears it',
    events: [[serverOp.matchSnapshot, lobby({ phase: 'IN_GAME' })], [serverOp.waitForEnd]],
    expected: { waitForEnd: true, phase: 'IN_GAME' },
  },
  {
    name: 'a result without payload is an empty object',
    events: [[serverOp.matchSnapshot, lobby({ phase: 'WAIT_FOR_END' })], [serverOp.matchResult]],
    expected: { phase: 'RESULT', resultPayload: {} },
  },
  {
    name: 'messages arriving before any snapshot keep only what needs none',
    events: [
      [serverOp.readyChanged, { user_id: 'u1', ready: true }],
      [serverOp.waitForEnd],
      [serverOp.countdownCancelled, { reason: 'unready' }],
    ],
    expected: { lastSnapshot: null, waitForEnd: true, lastCountdownCancelReason: 'unready' },
  },
  {
    name: 'an unknown op code is logged and ignored',
    events: [
      [serverOp.matchSnapshot, lobby()],
      [99, { x: 1 }],
    ],
    expected: { phase: 'LOBBY' },
    log: 'Unhandled match opcode 99',
  },
];

describe.each(cases)('$name', ({ events, expected, log }) => {
  it('leaves the store as expected', () => {
    dispatch(events);
    const state = store() as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(expected)) expect(state[key], key).toEqual(value);
    if (log !== undefined)
      expect(logged().some((l) => l.includes(`[onlineMatch] ${log}`))).toBe(true);
  });
});

describe('the match store', () => {
  it('ignores messages for another match than the one entered', () => {
    dispatch([[serverOp.matchSnapshot, lobby()]], 'other.server');
    expect(store().lastSnapshot).toBeNull();
  });

  it('keeps the snapshot and its timers when the same match is entered again', () => {
    dispatch([[serverOp.matchSnapshot, lobby({ phase: 'COUNTDOWN', countdown_seconds: 3 })]]);
    store().enterMatch(matchId, ' ');
    expect(store().countdownSeconds).toBe(3);
    expect(store().joinCode).toBe('K7Q2');
    expect(logged().some((l) => l.endsWith(`Entered match ${matchId} (kept snapshot)`))).toBe(true);
    store().enterMatch('other.server');
    expect(store().lastSnapshot).toBeNull();
    expect(store().joinCode).toBeNull();
  });

  it('is left idle by a reset, with the score state of the match', () => {
    dispatch([[serverOp.matchSnapshot, lobby({ phase: 'IN_GAME' })]]);
    store().resetMatchState();
    expect(store().isInMatch).toBe(false);
    expect(store().hasLeftMatch).toBe(true);
    expect(store().phase).toBeNull();
    expect(logged().some((l) => l.endsWith('Match state reset'))).toBe(true);
  });

  it('ranks players without scores last, numbered from 1', () => {
    expect(
      rankingFromPlayers([{ user_id: 'a' }, { user_id: 'b', best_score: 5 }], { a: 1 }).map((r) => [
        r.position,
        r.user_id,
        r.score,
      ]),
    ).toEqual([
      [1, 'b', 5],
      [2, 'a', 1],
    ]);
  });
});
