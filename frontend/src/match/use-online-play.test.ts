// The match play controller against the fake game server, with the shell's VPX events
// delivered by hand: the scripted match, the early exit and the failures of each step.
import { getActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import { useConsoleInput } from '../console-kit';
import { useConsoleMode } from '../app-state/console-mode';
import type { FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { useNakamaState } from '../online';
import { createAppRouter } from '../router';
import { useAppState } from '../app-state/app-state';
import { waitUntil } from '../test/wait';
import { onNativeEvent } from '../native/events';
import { fetchSoloPlaySettings, readVpxFolders, startVpxGame, type Listen } from '../play';
import { matchVpxInPlay, useOnlineMatchStore } from './online-match-store';
import { setMatchInstallSeam } from './install-seam';
import { serverOp } from './snapshot';
import { medievalMadness, startMatchTest, type MatchTest } from './test-support';
import { defaultOnlinePlayTimings, type OnlinePlayClock, type OnlinePlayDeps } from './online-play';
import { resetOnlinePlayForTests, startOnlinePlayForTests, useOnlinePlay } from './use-online-play';

// These tests navigate but show no page.
vi.mock('../router/routes', async (importOriginal) => {
  const { blankRouteViews } = await import('../test/blank-route-views');
  return blankRouteViews(await importOriginal<typeof import('../router/routes')>());
});

// A whole match runs in each test; a loaded machine only makes it slower.
vi.setConfig({ testTimeout: 30_000 });

let test: MatchTest;
let fake: FakeGameServer;
let matchId: string;
let me: string;
let rival: string;
// What the page's controller is made with in the next enterLobby().
let playDeps: Partial<OnlinePlayDeps>;

// A clock that moves only by hand: its tickers fire and its sleeps end as it is advanced.
function manualClock() {
  let now = Date.now();
  const tickers = new Set<{ ms: number; next: number; tick: () => void }>();
  const sleepers = new Set<{ at: number; wake: () => void }>();
  const clock: OnlinePlayClock = {
    now: () => now,
    every: (ms, tick) => {
      const ticker = { ms, next: now + ms, tick };
      tickers.add(ticker);
      return () => {
        tickers.delete(ticker);
      };
    },
    sleep: (ms) =>
      new Promise((resolve) => {
        sleepers.add({ at: now + ms, wake: resolve });
      }),
  };
  function advance(ms: number): void {
    now += ms;
    for (const ticker of tickers) {
      while (tickers.has(ticker) && ticker.next <= now) {
        ticker.next += ticker.ms;
        ticker.tick();
      }
    }
    for (const sleeper of sleepers) {
      if (sleeper.at > now) continue;
      sleepers.delete(sleeper);
      sleeper.wake();
    }
  }
  return { clock, advance };
}

const gameInfo = 'OK\nMedieval Madness (Williams 1997)\nrom=mm_109c';
const dump = (score: number) => {
  const bytes = new Uint8Array(16);
  new DataView(bytes.buffer).setUint32(0, score);
  return btoa(String.fromCharCode(...bytes));
};

async function until(what: string, done: () => boolean) {
  if (!(await waitUntil(done))) throw new Error(`timed out waiting for ${what}`);
}

const sentOps = () => fake.matchDataSent.map((m) => m.op_code);
const rpcCalls = (id: string) => fake.requests.filter((r) => r.path === `/v2/rpc/${id}`);
const cleaned = (reason: string) =>
  test.logged(`Play session cleaned ${JSON.stringify({ reason })}`);

function push(opCode: number, payload: unknown) {
  fake.pushMatchData(matchId, opCode, payload);
}

// The controller's listener registrations of VPX events, counted while they live; the
// registration of the event named in `hold` waits until released.
function countedListeners(hold: string | null = null) {
  let live = 0;
  let release: () => void = () => undefined;
  const held = new Promise<void>((resolve) => {
    release = resolve;
  });
  let holding = false;
  const listen: Listen = async (event, handler) => {
    if (event === hold && !holding) {
      holding = true;
      await held;
    }
    const unlisten = await onNativeEvent(event, handler);
    live += 1;
    let gone = false;
    return () => {
      if (gone) return;
      gone = true;
      live -= 1;
      unlisten();
    };
  };
  return { deps: { listen }, live: () => live, isHolding: () => holding, release };
}

function snapshot(phase: string, fields: Record<string, unknown> = {}) {
  return {
    phase,
    players: [
      { user_id: me, username: 'Élodie Fèvre' },
      { user_id: rival, username: 'Rival' },
    ],
    settings: { table_code: 'mm', game_name: 'Friday night', duration_minutes: 10, max_players: 4 },
    settings_complete: true,
    host_id: me,
    creator_id: me,
    ...fields,
  };
}

// A match in the lobby with this page and one rival; START_MATCH brings VPX up.
async function enterLobby() {
  const nakama = useNakamaState();
  await nakama.startConnection();
  me = nakama.nakamaUserId ?? '';
  rival = fake.addUser({ username: 'Rival' });
  matchId = fake.createMatch(me, { table_code: 'mm', is_public: true }).match_id;
  const store = useOnlineMatchStore();
  startOnlinePlayForTests(playDeps);
  store.enterMatch(matchId);
  await nakama.joinMatch(matchId);
  push(serverOp.matchSnapshot, snapshot('LOBBY'));
  await until('the lobby', () => store.phase === 'LOBBY' && store.players.length === 2);
  return store;
}

async function startVpx() {
  push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
  await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
  test.shim.deliver('VPX_READY', null);
  await until('in play', () => useOnlinePlay().isInPlay.value);
  test.shim.deliver('VPX_GAMEINFO', gameInfo);
  await until('GAME_READY', () => sentOps().includes('11'));
}

async function everyoneGameReady() {
  push(serverOp.gameReadyChanged, { user_id: me, game_ready: true });
  push(serverOp.gameReadyChanged, { user_id: rival, game_ready: true });
  await until('every player game-ready', () => useOnlineMatchStore().allGameReady);
}

beforeEach(async () => {
  test = await startMatchTest();
  fake = test.online.fake;
  playDeps = {
    timings: {
      ...defaultOnlinePlayTimings,
      tickerMs: 40,
      gameReadyGraceSec: 2,
      finalDrainMs: 3000,
    },
  };
});

afterEach(async () => {
  await test.close();
});

describe('a scripted match', () => {
  it('plays from START_MATCH to the result, flushing up to the cutoff at the end', async () => {
    // The clock moves by hand: the countdown skips no second on a stalled machine, and the
    // final drain ends on the queue, never on its bound.
    const { clock, advance } = manualClock();
    playDeps = { ...playDeps, clock };
    const store = await enterLobby();
    const nakama = useNakamaState();
    await startVpx();
    const [args] = test.calls('start_solo_game');
    expect(args).toMatchObject({
      romCode: 'mm_109c',
      tablePath: 'Medieval Madness.vpx',
      vpxTablesDir: '/vpx/Tables',
      vpxBaseDir: '/vpx/VPinballX64.exe',
      manifestFilesJson: JSON.stringify(medievalMadness.files),
      soloOverlayGameName: 'Medieval Madness',
      soloOverlayLine3: null,
      skipInitialOverlay: true,
    });
    expect(test.calls('set_discord_activity')[0]?.['payload']).toMatchObject({
      state: 'En match en ligne',
      details: 'Medieval Madness',
      large_image: 'mm',
    });

    // The start delay counts down from the grace, then the wait overlay closes. The countdown
    // reads the clock on each tick.
    const waitLines = () =>
      [...test.calls('show_match_wait_overlay'), ...test.calls('update_match_wait_overlay')].map(
        (c) => String(c['line2']),
      );
    await everyoneGameReady();
    await until('the first second', () => waitLines().includes('Départ dans 2 s'));
    expect(waitLines()).not.toContain('Départ dans 1 s');
    advance(1000);
    await until('the last second', () => waitLines().includes('Départ dans 1 s'));
    expect(test.calls('close_match_overlays')).toHaveLength(0);
    advance(1000);
    await until('the wait overlay to close', () => test.calls('close_match_overlays').length > 0);
    const body = String(test.calls('update_match_wait_overlay').at(-1)?.['line3']);
    expect(matchId).toMatch(/\.server$/);
    expect(body.split('\n')).toEqual([
      // Shown without the node's ".server" ending.
      `ID: ${matchId.replace(/\.server$/, '')}`,
      'Table : Medieval Madness',
      'Prêts : 2/2',
      'Chargement des tables des joueurs…',
      '  ✓ Élodie Fèvre (hôte) (vous)',
      '  ✓ Rival',
    ]);

    push(serverOp.inGameStarted, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
    await until('the match score session', () => nakama.matchScoreToken !== null);
    await until('the in-game overlay', () => test.calls('show_match_ingame_overlay').length > 0);
    expect(test.logged('Match game RPC started')).toBe(true);
    test.shim.deliver('VPX_RAMDUMP', { dump: dump(1000), seq: 1, epoch: 7 });
    await until('the first upload', () => rpcCalls('submit_match_score_rpc').length === 1);

    // The second upload is slow, so the final flush starts with the queue busy.
    fake.failNext('submit_match_score_rpc', { delayMs: 600 });
    test.shim.deliver('VPX_RAMDUMP', { dump: dump(2000), seq: 2, epoch: 7 });
    await until(
      'the second upload to start',
      () => rpcCalls('submit_match_score_rpc').length === 2,
    );
    push(serverOp.waitForEnd, null);
    await until('the end of the clock', () => store.waitForEnd);
    test.shim.deliver('VPX_RAMDUMP', { dump: dump(3000), seq: 3, epoch: 7 });
    test.shim.deliver('VPX_RAMDUMP', { dump: dump(4000), seq: 4, epoch: 7 });
    await until('VPX to be stopped', () => test.calls('stop_vpx_play').length === 1);
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await until('END_ACK', () => sentOps().includes('22'));
    await until('the session end', () => rpcCalls('end_match_game_rpc').length === 1);
    const seqs = rpcCalls('submit_match_score_rpc').map(
      (r) => (JSON.parse(JSON.parse(r.body) as string) as { seq: number }).seq,
    );
    expect(seqs).toEqual([1, 2, 3]);
    await until('the stop to be handled', () => test.logged('VPX stopped for match end'));

    push(serverOp.matchResult, { leaderboard: [{ user_id: me, score: 3000, rank: 1 }] });
    await until('the cleanup', () => cleaned('result'));
    expect(store.phase).toBe('RESULT');
    expect(sentOps().filter((op) => op === '11')).toHaveLength(1);
    // Still in the match: only leaving it gives up the membership.
    expect(nakama.activeMatchId).toBe(matchId);
    expect(test.notices).toEqual([]);
  });

  it('keeps console input out from the launch of VPX to the cleanup', async () => {
    const pinia = getActivePinia();
    if (pinia === undefined) throw new Error('no active pinia');
    useAppState().isBooted = true;
    useConsoleMode().active = true;
    const router = createAppRouter(pinia, createMemoryHistory());
    await router.push('/console/home');
    const input = useConsoleInput();
    input.start(router);
    await enterLobby();
    expect(input.isAccepted()).toBe(true);
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
    expect(input.isAccepted()).toBe(false);
    test.shim.deliver('VPX_READY', null);
    await until('in play', () => useOnlinePlay().isInPlay.value);
    expect(input.isAccepted()).toBe(false);
    push(serverOp.matchResult, { leaderboard: [{ user_id: me, score: 0, rank: 1 }] });
    await until('the cleanup', () => cleaned('result'));
    expect(input.isAccepted()).toBe(true);
  });

  it('ignores a second START_MATCH while VPX is launching', async () => {
    await enterLobby();
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c', again: true });
    await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
    test.shim.deliver('VPX_READY', null);
    await until('in play', () => useOnlinePlay().isInPlay.value);
    expect(test.calls('start_solo_game')).toHaveLength(1);
  });

  it('offers a restart when the player closes VPX, without a second GAME_READY', async () => {
    const store = await enterLobby();
    await startVpx();
    await everyoneGameReady();
    push(serverOp.inGameStarted, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
    await until('the score session', () => useNakamaState().matchScoreToken !== null);
    const play = useOnlinePlay();
    const closes = test.calls('close_match_overlays').length;
    test.shim.deliver('VPX_SOLO_ENDED', null);
    const activities = test.calls('set_discord_activity').length;
    await until('the exited state', () =>
      test.logged('VPX exited during match — restart available'),
    );
    expect(play.vpxExited.value).toBe(true);
    expect(play.isInPlay.value).toBe(false);
    expect(test.calls('close_match_overlays').length).toBeGreaterThan(closes);
    expect(test.calls('set_discord_activity')).toHaveLength(activities + 1);
    expect(test.calls('set_discord_activity').at(-1)?.['payload']).toMatchObject({
      details: 'Medieval Madness',
      large_image: 'mm',
    });

    await play.restartVpx();
    expect(test.calls('start_solo_game')).toHaveLength(2);
    test.shim.deliver('VPX_READY', null);
    test.shim.deliver('VPX_GAMEINFO', gameInfo);
    await until('in play again', () => play.isInPlay.value && !play.vpxExited.value);
    expect(store.phase).toBe('IN_GAME');
    expect(sentOps().filter((op) => op === '11')).toHaveLength(1);
    expect(rpcCalls('start_match_game_rpc')).toHaveLength(1);
    expect(test.logged('"restart":true')).toBe(true);
  });

  it('runs one restart for a double click and keeps none of its listeners after the match', async () => {
    await enterLobby();
    await startVpx();
    push(serverOp.inGameStarted, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
    await until('the score session', () => useNakamaState().matchScoreToken !== null);
    const play = useOnlinePlay();
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await until('the exited state', () => play.vpxExited.value);
    const first = play.restartVpx();
    // The button shows the launch at once, before the files are checked.
    expect(play.isLaunchingVpx.value).toBe(true);
    await Promise.all([first, play.restartVpx()]);
    expect(test.calls('start_solo_game')).toHaveLength(2);
    test.shim.deliver('VPX_READY', null);
    test.shim.deliver('VPX_GAMEINFO', gameInfo);
    await until('in play again', () => play.isInPlay.value);
    push(serverOp.matchResult, { leaderboard: [{ user_id: me, score: 0, rank: 1 }] });
    await until('the cleanup', () => cleaned('result'));
    // A later solo game's events reach nothing of the match.
    test.shim.deliver('VPX_READY', null);
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(play.isInPlay.value).toBe(false);
    expect(matchVpxInPlay.value).toBe(false);
    expect(test.logged('VPX exited during match')).toBe(true);
    expect(test.calls('start_solo_game')).toHaveLength(2);
  });

  it('keeps the in-game clock ticking after a restart', async () => {
    const { clock, advance } = manualClock();
    playDeps = { ...playDeps, clock };
    await enterLobby();
    await startVpx();
    push(serverOp.inGameStarted, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
    await until('the in-game overlay', () => test.calls('show_match_ingame_overlay').length === 1);
    const play = useOnlinePlay();
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await until('the exited state', () => play.vpxExited.value);
    await play.restartVpx();
    test.shim.deliver('VPX_READY', null);
    await until(
      'the in-game overlay over the new VPX',
      () => test.calls('show_match_ingame_overlay').length === 2,
    );
    const updates = test.calls('update_match_ingame_overlay').length;
    advance(defaultOnlinePlayTimings.tickerMs);
    await until(
      'a tick of the clock',
      () => test.calls('update_match_ingame_overlay').length > updates,
    );
  });

  it('lets go of the listeners of its launch when it ends', async () => {
    const listeners = countedListeners();
    playDeps = { ...playDeps, ...listeners.deps };
    await enterLobby();
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
    await until('the launch to listen', () => listeners.live() > 0);
    resetOnlinePlayForTests();
    await until('no listener left', () => listeners.live() === 0);
    // The VPX of the launch is stopped.
    expect(test.calls('stop_vpx_play')).toHaveLength(1);
  });

  it('leaves a restart whose table file is missing in the exited state', async () => {
    await enterLobby();
    await startVpx();
    push(serverOp.inGameStarted, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
    await until('the score session', () => useNakamaState().matchScoreToken !== null);
    const play = useOnlinePlay();
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await until('the exited state', () => play.vpxExited.value);
    test.failing.set('verify_table_play_files_command', 'Fichier manquant : Medieval Madness.vpx');
    await play.restartVpx();
    expect(play.isLaunchingVpx.value).toBe(false);
    expect(play.vpxExited.value).toBe(true);
    expect(test.notices.at(-1)?.text).toBe('Fichier manquant : Medieval Madness.vpx');
    expect(test.calls('start_solo_game')).toHaveLength(1);
    // The player may try again.
    test.failing.clear();
    await play.restartVpx();
    expect(test.calls('start_solo_game')).toHaveLength(2);
  });
});

// The DMD settings are one of the launch's last waits before VPX starts: the match is cleaned
// up while they are held, and the launch, once let go, starts nothing.
describe.each([
  {
    launch: 'the first launch',
    reason: 'phase_lobby',
    heldCall: 1,
    started: 0,
    // The page starts this launch itself: the test holds no promise of it.
    begin: (): Promise<{ launched: Promise<void> | null }> => {
      push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
      return Promise.resolve({ launched: null });
    },
    end: () => {
      push(serverOp.matchSnapshot, snapshot('LOBBY'));
    },
  },
  {
    launch: 'a restart',
    reason: 'result',
    heldCall: 2,
    started: 1,
    begin: async () => {
      await startVpx();
      push(serverOp.inGameStarted, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
      await until('the score session', () => useNakamaState().matchScoreToken !== null);
      test.shim.deliver('VPX_SOLO_ENDED', null);
      await until('the exited state', () => useOnlinePlay().vpxExited.value);
      return { launched: useOnlinePlay().restartVpx() };
    },
    end: () => {
      push(serverOp.matchResult, { leaderboard: [{ user_id: me, score: 0, rank: 1 }] });
    },
  },
])('when the match is cleaned up during $launch', (c) => {
  it('starts no VPX once the launch goes on', async () => {
    const pinia = getActivePinia();
    if (pinia === undefined) throw new Error('no active pinia');
    useAppState().isBooted = true;
    useConsoleMode().active = true;
    const router = createAppRouter(pinia, createMemoryHistory());
    await router.push('/console/home');
    const input = useConsoleInput();
    input.start(router);
    let release: () => void = () => undefined;
    let asked = 0;
    let held = false;
    setMatchInstallSeam({
      dmdLaunchFor: () => {
        asked += 1;
        if (asked < c.heldCall) return Promise.resolve(null);
        held = true;
        return new Promise((resolve) => {
          release = () => {
            resolve(null);
          };
        });
      },
    });
    await enterLobby();
    const { launched } = await c.begin();
    await until('the DMD settings to be asked', () => held);
    c.end();
    await until('the cleanup', () => cleaned(c.reason));
    release();
    await launched;
    await until('the launch to let go', () =>
      test.logged('Launch dropped, the play was cleaned up meanwhile'),
    );
    expect(test.calls('start_solo_game')).toHaveLength(c.started);
    const play = useOnlinePlay();
    expect(play.isLaunchingVpx.value || play.isInPlay.value).toBe(false);
    expect(input.isAccepted()).toBe(true);
  });
});

interface FailureCase {
  name: string;
  startMatch?: Record<string, unknown>;
  routes?: Record<string, unknown>;
  failing?: Record<string, string>;
  // What happens after VPX has started.
  then?: 'invalid_gameinfo' | 'other_rom' | 'lobby' | 'start_cancelled';
  notice: string | null;
  reason: string | null;
  started: number;
}

const failureCases: FailureCase[] = [
  {
    name: 'no table code anywhere',
    startMatch: { rom_code: 'mm_109c' },
    notice: 'Le match ne précise pas de table.',
    reason: null,
    started: 0,
  },
  {
    name: 'the play settings cannot be read',
    routes: { 'GET /api/v1/games/mm/solo-play-settings': { status: 500, body: {} } },
    notice: 'Impossible de lire les réglages de jeu de la table du match.',
    reason: null,
    started: 0,
  },
  {
    name: 'the play settings have no ROM',
    routes: { 'GET /api/v1/games/mm/solo-play-settings': { body: { rom: '' } } },
    notice: 'La table du match est introuvable.',
    reason: null,
    started: 0,
  },
  {
    name: 'the table is not installed',
    startMatch: { table_code: 'afm', rom_code: 'afm_113b' },
    routes: { 'GET /api/v1/games/afm/solo-play-settings': { body: { rom: 'afm_113b' } } },
    notice: 'La table du match est introuvable.',
    reason: null,
    started: 0,
  },
  {
    name: 'the installed files do not verify',
    failing: { verify_table_play_files_command: 'MD5 mismatch for mm_109c.zip' },
    notice: 'MD5 mismatch for mm_109c.zip',
    reason: 'file_checksum_failed',
    started: 0,
  },
  {
    name: 'VPX does not start',
    failing: { start_solo_game: 'Une partie VPX est déjà en cours.' },
    notice: 'Une partie VPX est déjà en cours.',
    reason: 'vpx_start_failed',
    started: 1,
  },
  {
    name: 'the game information is empty',
    then: 'invalid_gameinfo',
    notice: null,
    reason: 'invalid_gameinfo',
    started: 1,
  },
  {
    name: 'the emulator runs another ROM',
    then: 'other_rom',
    notice: 'ROM incompatible avec la table du match.',
    reason: 'rom_mismatch',
    started: 1,
  },
  {
    name: 'the server goes back to the lobby',
    then: 'lobby',
    notice: null,
    reason: 'phase_lobby',
    started: 1,
  },
  {
    name: 'the server cancels the start',
    then: 'start_cancelled',
    notice: 'Le départ du match est annulé : une table n’a pas été prête à temps.',
    reason: 'game_start_cancelled_game_ready_timeout',
    started: 1,
  },
];

describe.each(failureCases)('when $name', (c) => {
  beforeEach(async () => {
    // The shared set-up has no routes of this case: start again with them.
    await test.close();
    test = await startMatchTest({
      ...(c.routes ? { routes: c.routes as never } : {}),
    });
    fake = test.online.fake;
    playDeps = { timings: { ...defaultOnlinePlayTimings, tickerMs: 40 } };
    for (const [cmd, text] of Object.entries(c.failing ?? {})) test.failing.set(cmd, text);
  });

  it(`shows ${c.notice ?? 'no notice'} and cleans up with ${c.reason ?? 'nothing'}`, async () => {
    const store = await enterLobby();
    push(serverOp.startMatch, c.startMatch ?? { table_code: 'mm', rom_code: 'mm_109c' });
    if (c.then === undefined) {
      await until('the outcome', () =>
        c.reason !== null ? cleaned(c.reason) : test.notices.length > 0,
      );
    } else {
      await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
      test.shim.deliver('VPX_READY', null);
      await until('in play', () => useOnlinePlay().isInPlay.value);
      if (c.then === 'invalid_gameinfo') test.shim.deliver('VPX_GAMEINFO', '');
      if (c.then === 'other_rom') test.shim.deliver('VPX_GAMEINFO', 'OK\nAttack\nrom=afm_113b');
      if (c.then === 'lobby') push(serverOp.matchSnapshot, snapshot('LOBBY'));
      if (c.then === 'start_cancelled')
        push(serverOp.gameStartCancelled, { reason: 'game_ready_timeout' });
      await until('the cleanup', () => c.reason !== null && cleaned(c.reason));
      expect(test.calls('stop_vpx_play').length).toBe(1);
    }
    expect(test.notices.map((n) => n.text)).toEqual(c.notice === null ? [] : [c.notice]);
    expect(test.calls('start_solo_game')).toHaveLength(c.started);
    const play = useOnlinePlay();
    expect(play.isInPlay.value || play.isLaunchingVpx.value).toBe(false);
    // Whatever happened to the game, the page is still in the match.
    expect(store.matchId).toBe(matchId);
    expect(useNakamaState().activeMatchId).toBe(matchId);
  });
});

// The ways a match is cleaned up while its launch is under way.
const cleanups = [
  {
    cleanup: 'the player leaves',
    reason: 'user_leave',
    end: async () => {
      await useOnlinePlay().cleanupPlay('user_leave');
      await useOnlineMatchStore().leaveMatchAndReset();
    },
    again: false,
  },
  {
    cleanup: 'the server goes back to the lobby',
    reason: 'phase_lobby',
    end: () => {
      push(serverOp.matchSnapshot, snapshot('LOBBY'));
      return Promise.resolve();
    },
    again: true,
  },
  {
    cleanup: 'the server cancels the start',
    reason: 'game_start_cancelled_game_ready_timeout',
    end: () => {
      push(serverOp.gameStartCancelled, { reason: 'game_ready_timeout' });
      return Promise.resolve();
    },
    again: true,
  },
];

// The table's play settings are the launch's first wait, a web call: the match is cleaned up
// while it is held, and the launch, once it answers, starts no VPX.
describe.each(cleanups)('when $cleanup while the table’s play settings are fetched', (c) => {
  it('starts no VPX, keeps no listener and lets the next launch start', async () => {
    const g = gate();
    const listeners = countedListeners();
    playDeps = {
      ...playDeps,
      ...listeners.deps,
      fetchPlaySettings: async (code) => {
        if (!g.asked()) await g.wait();
        return fetchSoloPlaySettings(code);
      },
    };
    await enterLobby();
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('the play settings to be asked', () => g.asked());
    await c.end();
    await until('the cleanup', () => cleaned(c.reason));
    g.open();
    await until('the launch to let go', () =>
      test.logged('Launch dropped, the play was cleaned up meanwhile'),
    );
    expect(test.calls('verify_table_play_files_command')).toHaveLength(0);
    expect(test.calls('start_solo_game')).toHaveLength(0);
    expect(listeners.live()).toBe(0);
    const play = useOnlinePlay();
    expect(play.isLaunchingVpx.value || play.isInPlay.value).toBe(false);

    if (!c.again) return;
    push(serverOp.matchSnapshot, snapshot('LOBBY'));
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('the next start', () => test.calls('start_solo_game').length === 1);
    test.shim.deliver('VPX_READY', null);
    await until('in play', () => play.isInPlay.value);
  });
});

// start_solo_game answers only once VPX shows its table (up to two minutes). The match is
// cleaned up before that; the VPX that comes up all the same is stopped, and the launch keeps
// nothing of its own.
describe.each(cleanups)('when $cleanup while start_solo_game answers', (c) => {
  it('stops the VPX that comes up afterwards, keeps no listener and lets the next launch start', async () => {
    let answer: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => {
      answer = resolve;
    });
    const listeners = countedListeners();
    playDeps = {
      ...playDeps,
      ...listeners.deps,
      startVpx: async (args) => {
        const started = startVpxGame(args);
        await answered;
        return started;
      },
    };
    await enterLobby();
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
    await c.end();
    await until('the cleanup', () => cleaned(c.reason));
    // The stop of the cleanup reaches a start still under way.
    expect(test.calls('stop_vpx_play')).toHaveLength(1);
    const play = useOnlinePlay();
    expect(play.isLaunchingVpx.value || play.isInPlay.value).toBe(false);

    // The start answers: its VPX is up, and no one's.
    answer();
    await until('the late VPX to be stopped', () => test.calls('stop_vpx_play').length === 2);
    await until('the launch to let go', () =>
      test.logged('Launch dropped, the play was cleaned up meanwhile'),
    );
    expect(test.logged('VPX start invoked')).toBe(false);
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await until('no listener of the launch', () => listeners.live() === 0);
    expect(test.logged('VPX exited during match')).toBe(false);
    expect(play.vpxExited.value).toBe(false);

    if (!c.again) return;
    push(serverOp.matchSnapshot, snapshot('LOBBY'));
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('the next start', () => test.calls('start_solo_game').length === 2);
    test.shim.deliver('VPX_READY', null);
    await until('in play', () => play.isInPlay.value);
    test.shim.deliver('VPX_GAMEINFO', gameInfo);
    await until('GAME_READY', () => sentOps().includes('11'));
    expect(test.calls('stop_vpx_play')).toHaveLength(2);
  });

  it('takes the next START that comes before the dropped launch has let go, once it has', async () => {
    if (!c.again) return;
    let answer: () => void = () => undefined;
    const answered = new Promise<void>((resolve) => {
      answer = resolve;
    });
    let starts = 0;
    playDeps = {
      ...playDeps,
      startVpx: async (args) => {
        starts += 1;
        const started = startVpxGame(args);
        if (starts === 1) await answered;
        return started;
      },
    };
    await enterLobby();
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('start_solo_game', () => test.calls('start_solo_game').length === 1);
    await c.end();
    await until('the cleanup', () => cleaned(c.reason));
    push(serverOp.matchSnapshot, snapshot('LOBBY'));
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('the next START', () => useOnlineMatchStore().phase === 'STARTING');
    expect(test.calls('start_solo_game')).toHaveLength(1);

    answer();
    await until('the launch to let go', () =>
      test.logged('Launch dropped, the play was cleaned up meanwhile'),
    );
    await until('the next start', () => test.calls('start_solo_game').length === 2);
    const play = useOnlinePlay();
    test.shim.deliver('VPX_READY', null);
    await until('in play', () => play.isInPlay.value);
    test.shim.deliver('VPX_GAMEINFO', gameInfo);
    await until('GAME_READY', () => sentOps().includes('11'));
  });
});

describe('the end of a stopped VPX that comes after the next launch began', () => {
  it('is taken as that VPX’s end, and the next launch goes on', async () => {
    playDeps = { ...playDeps, timings: { ...defaultOnlinePlayTimings, previousVpxGoneMs: 20 } };
    await enterLobby();
    await startVpx();
    push(serverOp.matchSnapshot, snapshot('LOBBY'));
    await until('the cleanup', () => cleaned('phase_lobby'));
    await until('VPX to be stopped', () => test.calls('stop_vpx_play').length === 1);
    // The stopped VPX does not report its end within the wait: the next launch starts.
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('the next start', () => test.calls('start_solo_game').length === 2);
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await new Promise((resolve) => setTimeout(resolve, 0));
    const play = useOnlinePlay();
    expect(test.logged('VPX exited during match')).toBe(false);
    expect(play.vpxExited.value).toBe(false);
    expect(play.isLaunchingVpx.value).toBe(true);
    test.shim.deliver('VPX_READY', null);
    await until('in play', () => play.isInPlay.value);
    test.shim.deliver('VPX_GAMEINFO', gameInfo);
    await until('GAME_READY', () => sentOps().filter((op) => op === '11').length === 2);
    // Its own end is heard as such.
    test.shim.deliver('VPX_SOLO_ENDED', null);
    await until('the exited state', () => play.vpxExited.value);
    expect(test.calls('stop_vpx_play')).toHaveLength(1);
  });
});

// A wait of the controller that goes on only once opened.
function gate() {
  let open: () => void = () => undefined;
  let asked = false;
  const opened = new Promise<void>((resolve) => {
    open = resolve;
  });
  return {
    wait: async () => {
      asked = true;
      await opened;
    },
    asked: () => asked,
    open: () => {
      open();
    },
  };
}

// Each wait of a launch before start_solo_game: the server cancels the start while it is held, and the launch, once let go, does nothing more and keeps no listener.
describe.each([
  {
    wait: 'the VPX folders',
    hold: (g: ReturnType<typeof gate>): Partial<OnlinePlayDeps> => ({
      folders: async () => {
        await g.wait();
        return readVpxFolders();
      },
    }),
    event: null,
  },
  {
    wait: 'the file check',
    hold: (g: ReturnType<typeof gate>): Partial<OnlinePlayDeps> => ({
      verifyPlayFiles: async () => {
        await g.wait();
        return null;
      },
    }),
    event: null,
  },
  { wait: 'a listener registration', hold: () => ({}), event: 'VPX_GAMEINFO' },
])('when the match is cleaned up while $wait is held', (c) => {
  it('goes no further once let go', async () => {
    const g = gate();
    const listeners = countedListeners(c.event);
    playDeps = { ...playDeps, ...listeners.deps, ...c.hold(g) };
    await enterLobby();
    push(serverOp.startMatch, { table_code: 'mm', rom_code: 'mm_109c' });
    await until('the wait to be held', () => (c.event ? listeners.isHolding() : g.asked()));
    const verified = test.calls('verify_table_play_files_command').length;
    push(serverOp.gameStartCancelled, { reason: 'game_ready_timeout' });
    await until('the cleanup', () => cleaned('game_start_cancelled_game_ready_timeout'));
    g.open();
    listeners.release();
    await until('the launch to let go', () =>
      test.logged('Launch dropped, the play was cleaned up meanwhile'),
    );
    expect(test.calls('verify_table_play_files_command')).toHaveLength(verified);
    expect(test.calls('start_solo_game')).toHaveLength(0);
    expect(listeners.live()).toBe(0);
    expect(useOnlinePlay().isLaunchingVpx.value).toBe(false);
  });
});
