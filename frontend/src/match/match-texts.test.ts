import { describe, expect, it } from 'vitest';
import {
  countdownCancelKey,
  formatClock,
  gameStartCancelKey,
  gameStartStatus,
  isUrgent,
  lobbyStatusKey,
  matchIdForDisplay,
  matchTitle,
  remainingText,
  secondsLeft,
} from './match-texts';
import { rankingBlock, waitOverlayBody } from './overlay-text';

const echo = (key: string, values?: Record<string, unknown>) =>
  values === undefined ? key : `${key}${JSON.stringify(values)}`;

describe('match texts', () => {
  it.each([
    [{ game_name: '  Friday  ', table_name: 'MM' }, 'Friday'],
    [{ game_name: ' ', table_name: ' Medieval ' }, 'Medieval'],
    [{ table_code: 'afm' }, 'Attack From Mars'],
    [{ table_code: 'zz' }, 'zz'],
    [{}, 'match.defaultTitle'],
  ])('titles %j as %s', (settings, title) => {
    expect(matchTitle(settings, [{ code: 'afm', name: 'Attack From Mars' }], echo)).toBe(title);
  });

  it.each([
    [null, '—'],
    ['', '—'],
    ['abc.server', 'abc'],
    ['abc.nakama', 'abc.nakama'],
  ])('shows the match id %s as %s', (id, shown) => {
    expect(matchIdForDisplay(id)).toBe(shown);
  });

  it.each([
    [0, '0:00'],
    [59.9, '0:59'],
    [61, '1:01'],
    [-5, '0:00'],
    [600, '10:00'],
  ])('writes %s seconds as %s', (seconds, text) => {
    expect(formatClock(seconds)).toBe(text);
  });

  it('counts the seconds left from the end time, else from the fallback', () => {
    expect(secondsLeft(1000, 50, 940_500)).toBe(59);
    expect(secondsLeft(1000, 50, 2_000_000)).toBe(0);
    expect(secondsLeft(null, 12.7)).toBe(12);
    expect(secondsLeft(null, null)).toBeNull();
    expect(remainingText(null)).toEqual({ key: 'match.timer.remainingDash' });
    expect(remainingText(75)).toEqual({ key: 'match.timer.remaining', values: { time: '1:15' } });
    expect([isUrgent(60), isUrgent(61), isUrgent(null)]).toEqual([true, false, false]);
  });

  it.each([
    [
      { reason: 'incomplete_settings', complete: true, players: 4, ready: true },
      'match.lobby.completeSettings',
    ],
    [
      { reason: 'not_enough_players', complete: false, players: 4, ready: true },
      'match.lobby.waitingPlayers',
    ],
    [{ reason: null, complete: false, players: 4, ready: true }, 'match.lobby.completeSettings'],
    [{ reason: null, complete: true, players: 1, ready: true }, 'match.lobby.waitingPlayers'],
    [{ reason: null, complete: true, players: 2, ready: true }, null],
    [{ reason: null, complete: true, players: 2, ready: false }, 'match.lobby.waitingReady'],
  ])('gives the lobby status of %j: %s', (s, key) => {
    expect(
      lobbyStatusKey({
        launchBlockedReason: s.reason,
        settingsComplete: s.complete,
        playerCount: s.players,
        everyoneReady: s.ready,
      }),
    ).toBe(key);
  });

  it.each([
    ['unready', 'match.countdownCancelled.unready'],
    ['not_enough_players', 'match.countdownCancelled.notEnoughPlayers'],
    ['incomplete_settings', 'match.countdownCancelled.incompleteSettings'],
    ['player_left', 'match.countdownCancelled.playerLeft'],
    ['unknown', 'match.countdownCancelled.default'],
  ])('names the countdown cancel %s', (reason, key) => {
    expect(countdownCancelKey(reason)).toBe(key);
  });

  it('names the game start cancels', () => {
    expect(gameStartCancelKey('game_ready_timeout')).toBe('match.gameStart.cancelledTimeout');
    expect(gameStartCancelKey('host_left')).toBe('match.gameStart.cancelledDefault');
  });

  it.each([
    [
      { all: true, delay: 3, loading: true, timer: 10 },
      'match.gameStart.startingIn',
      { seconds: 3 },
    ],
    [
      { all: true, delay: 0, loading: false, timer: null },
      'match.gameStart.startingSoon',
      undefined,
    ],
    [
      { all: false, delay: null, loading: true, timer: 10 },
      'match.gameStart.loadingTable',
      undefined,
    ],
    [
      { all: false, delay: null, loading: false, timer: null },
      'match.gameStart.syncingInProgress',
      undefined,
    ],
    [
      { all: false, delay: null, loading: false, timer: 75 },
      'match.gameStart.syncing',
      { time: '1:15' },
    ],
  ])('gives the game start status of %j', (s, key, values) => {
    expect(
      gameStartStatus({
        allGameReady: s.all,
        startDelay: s.delay,
        ownTableLoading: s.loading,
        gameReadySecondsLeft: s.timer,
      }),
    ).toEqual(values === undefined ? { key } : { key, values });
  });
});

describe('overlay texts', () => {
  it('lists no player as a dash', () => {
    const body = waitOverlayBody({
      matchId: null,
      tableName: null,
      players: [],
      hostId: null,
      ownUserId: null,
      translate: echo,
    });
    expect(body.split('\n')).toEqual([
      'ID: —',
      'match.overlayBody.table{"name":"—"}',
      'match.overlayBody.ready{"ready":0,"total":0}',
      'match.overlayBody.loading',
      '  · common.dash',
    ]);
  });

  it('cuts wait overlay names at 20 and ranking names at 22 code points', () => {
    const long = '🎱'.repeat(25);
    const body = waitOverlayBody({
      matchId: 'm.server',
      tableName: 'MM',
      players: [{ user_id: 'u1', username: long }],
      hostId: 'u1',
      ownUserId: null,
      translate: echo,
    });
    expect(body.split('\n').at(-1)).toBe(`  ○ ${'🎱'.repeat(20)} (common.host)`);
    const block = rankingBlock(
      [
        { position: 1, user_id: 'u1', username: long, score: 1234567 },
        { position: 2, user_id: 'u2', username: '  ', score: 5 },
      ],
      'u2',
      echo,
    );
    expect(block.split('\n')).toEqual([
      '#\tcommon.rank\tcommon.player\tcommon.score',
      ` \t1\t${'🎱'.repeat(22)}\t1\u202f234\u202f567`,
      '>\t2\tu2\t5',
    ]);
    expect(rankingBlock([], null, echo)).toBe('nakama.leaderboard.waiting');
  });
});
