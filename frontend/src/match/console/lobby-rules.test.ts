import { describe, expect, it } from 'vitest';
import type { MatchPhase, MatchPlayer } from '..';
import { avatarInitials } from '../../ui/avatar-look';
import {
  countdownValue,
  lobbyActions,
  lobbySlots,
  lobbyStatusKey,
  overlayKind,
  resultRows,
  settingsForm,
} from './lobby-rules';

describe('console lobby', () => {
  const players: MatchPlayer[] = [
    { user_id: 'h', username: 'héloïse', ready: true },
    { user_id: 'g', username: 'g', ready: false },
  ];

  it('fills the larger of the maximum and the player count with slots', () => {
    const slots = lobbySlots(players, 4, 'h', 'g');
    expect(slots.map((slot) => slot.kind)).toEqual(['player', 'player', 'empty', 'empty']);
    expect(slots[0]).toMatchObject({ host: true, self: false });
    expect(slots[1]).toMatchObject({ host: false, self: true });
    expect(lobbySlots(players, 1, null, null)).toHaveLength(2);
    expect(lobbySlots([], undefined, null, null)).toEqual([]);
  });

  it.each([
    { name: 'héloïse', shown: 'HÉ' },
    { name: 'g', shown: 'G' },
    { name: 'marie-claire', shown: 'MC' },
    { name: '', shown: '?' },
  ])(
    'a lobby seat shows the initials of "$name" as a desktop avatar does: "$shown"',
    ({ name, shown }) => {
      expect(avatarInitials(name)).toBe(shown);
    },
  );

  it.each([
    {
      name: 'a cancelled countdown first',
      input: {
        countdownCancelKey: 'c',
        launchBlockedKey: 'b',
        playerCount: 2,
        everyoneReady: true,
      },
      key: 'c',
    },
    {
      name: 'then the blocked launch',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: 'b',
        playerCount: 2,
        everyoneReady: true,
      },
      key: 'b',
    },
    {
      name: 'everyone ready',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: null,
        playerCount: 2,
        everyoneReady: true,
      },
      key: 'console.match.everyoneReady',
    },
    {
      name: 'nobody there',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: null,
        playerCount: 0,
        everyoneReady: true,
      },
      key: 'console.match.waitingPlayers',
    },
    {
      name: 'someone not ready',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: null,
        playerCount: 2,
        everyoneReady: false,
      },
      key: 'console.match.waitingPlayers',
    },
  ])('status: $name', ({ input, key }) => {
    expect(lobbyStatusKey(input)).toBe(key);
  });

  const phases: (MatchPhase | null)[] = [
    'LOBBY',
    'COUNTDOWN',
    'STARTING',
    'IN_GAME',
    'WAIT_FOR_END',
    'RESULT',
    null,
  ];
  it.each(phases.flatMap((phase) => [true, false].map((host) => ({ phase, host }))))(
    'actions in $phase for host=$host',
    ({ phase, host }) => {
      const actions = lobbyActions(phase, host);
      expect(actions.ready).toBe(phase === 'LOBBY' || phase === 'COUNTDOWN');
      expect(actions.invite).toBe(host && phase === 'LOBBY');
      expect(actions.settings).toBe(host && phase === 'LOBBY');
      expect(actions.inviteSlot).toBe(host && phase === 'LOBBY');
      expect(actions.confirmLeave).toBe(phase !== 'RESULT');
    },
  );

  it.each([
    { phase: 'COUNTDOWN' as const, store: 4, snapshot: 9, seconds: 4, overlay: 'countdown' },
    { phase: 'COUNTDOWN' as const, store: null, snapshot: 9, seconds: 9, overlay: 'countdown' },
    {
      phase: 'COUNTDOWN' as const,
      store: null,
      snapshot: undefined,
      seconds: null,
      overlay: 'countdown',
    },
    { phase: 'LOBBY' as const, store: 4, snapshot: 9, seconds: null, overlay: null },
    { phase: 'STARTING' as const, store: null, snapshot: 1, seconds: null, overlay: 'inProgress' },
    { phase: 'IN_GAME' as const, store: null, snapshot: 1, seconds: null, overlay: 'inProgress' },
    {
      phase: 'WAIT_FOR_END' as const,
      store: null,
      snapshot: 1,
      seconds: null,
      overlay: 'waitForEnd',
    },
    { phase: 'RESULT' as const, store: null, snapshot: 1, seconds: null, overlay: null },
  ])(
    '$phase with $store / $snapshot counts $seconds',
    ({ phase, store, snapshot, seconds, overlay }) => {
      expect(countdownValue(phase, store, snapshot)).toBe(seconds);
      expect(overlayKind(phase)).toBe(overlay);
    },
  );

  it('reads the result rows, marking the player and the earned points', () => {
    const rows = resultRows(
      {
        leaderboard: [
          { user_id: 'a', username: 'Ada', score: 1200, rank: 1 },
          { user_id: 'b', score: 900, position: 2 },
          { user_id: 'c', username: 'Cy' },
          'junk',
        ],
        points_earned: { a: 30, c: 0 },
      },
      'b',
    );
    expect(rows).toEqual([
      { userId: 'a', rank: '1', username: 'Ada', score: 1200, points: 30, self: false },
      { userId: 'b', rank: '2', username: '?', score: 900, points: null, self: true },
      { userId: 'c', rank: '—', username: 'Cy', score: 0, points: 0, self: false },
    ]);
    expect(resultRows(null, 'a')).toEqual([]);
    expect(resultRows({ leaderboard: 'x' }, 'a')).toEqual([]);
  });

  it('fills the host settings from the match settings, with defaults', () => {
    expect(settingsForm({})).toEqual({
      tableCode: '',
      isPublic: false,
      gameName: '',
      durationMinutes: 10,
      maxPlayers: 4,
    });
    expect(
      settingsForm({
        table_code: 'fh',
        is_public: true,
        game_name: 'x',
        duration_minutes: 20,
        max_players: 8,
      }),
    ).toEqual({
      tableCode: 'fh',
      isPublic: true,
      gameName: 'x',
      durationMinutes: 20,
      maxPlayers: 8,
    });
  });
});
