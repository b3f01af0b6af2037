import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { parseSoloPlaySettings } from '../api/solo-play-settings';
import { t } from '../i18n';
import type { InstalledTable } from '../app-state/installation-manifest';
import { GameServerError } from '../online';
import { waitUntil } from '../test/wait';
import {
  createSoloPlay,
  soloTimings,
  type SoloLaunchArgs,
  type SoloPlayDeps,
  type SoloScoreSessions,
} from './solo-play';

const table: InstalledTable = {
  code: 'afm',
  name: 'Attack from Mars',
  brand: 'Bally',
  year: '1995',
  version: '1.2',
  image: '',
  tableAuthor: 'Ada',
  dmd: null,
  hasNvram: false,
  files: [
    { software: 'VPX', subset: 'tables', filename: 'afm.vpx', md5: 'a'.repeat(32) },
    { software: 'PINMAME', subset: 'roms', filename: 'afm_113b.zip', md5: 'b'.repeat(32) },
  ],
};

const gameInfo = 'OK\nAttack from Mars\nrom=afm_113b\n';
const dump = (seq: number, epoch = 4) => ({ dump: 'AAAA', seq, epoch });

interface Options {
  deps?: Partial<SoloPlayDeps>;
  score?: Partial<SoloScoreSessions>;
  paths?: Partial<Record<'tables' | 'roms' | 'vpm' | 'base', string | null>>;
  playSettings?: () => Promise<unknown>;
}

function harness(options: Options = {}) {
  const lines: string[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const overlays: { title: string; name: string; line3: string }[] = [];
  const launches: SoloLaunchArgs[] = [];
  const presence: unknown[] = [];
  const ended: string[] = [];
  const notices: string[] = [];
  // For each stop, how many starts there were before it.
  const stops: number[] = [];
  let token: string | null = null;
  let sessionId: string | null = null;
  let tournament: string | null = null;
  let clock = 1_000_000;

  const add = (event: string, handler: (payload: unknown) => void) => {
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  };
  const score: SoloScoreSessions = {
    startSoloGame: vi.fn((_rom: string, opts?: { mode?: string; tournamentId?: string | null }) => {
      token = 'token-1';
      sessionId = 'session-1';
      tournament = opts?.tournamentId ?? null;
      return Promise.resolve();
    }),
    sendSoloScore: vi.fn(() => Promise.resolve<number | null>(100)),
    endSoloGame: vi.fn(() => {
      token = null;
      return Promise.resolve();
    }),
    resetSoloState: () => {
      token = null;
      sessionId = null;
    },
    soloScoreToken: () => token,
    soloSessionId: () => sessionId,
    currentSequence: () => 1,
    ramdumpEpoch: () => 4,
    activeTournamentId: () => tournament,
    userId: () => 'user-1',
    recordsAround: vi.fn(() =>
      Promise.resolve([{ owner_id: 'user-1', username: 'ada', score: 100, rank: 1 }]),
    ),
    ...options.score,
  };
  const deps: SoloPlayDeps = {
    manifest: () => [table],
    updateManifestEntry: vi.fn(() => Promise.resolve()),
    folders: () =>
      Promise.resolve({
        tables: '/vpx/Tables',
        roms: '/vpx/roms',
        vpm: '/vpx/VPinMAME/Setup64.exe',
        base: '/vpx/VPinballX64.exe',
        ...options.paths,
      }),
    fetchPlaySettings: async () =>
      parseSoloPlaySettings(
        await (
          options.playSettings ??
          (() => Promise.resolve({ rom: 'afm_113b', tableAuthor: 'Ada', nvramPath: '  ' }))
        )(),
      ),
    resetNvram: vi.fn(() => Promise.resolve()),
    verifyPlayFiles: vi.fn(() => Promise.resolve(null)),
    dmdLaunchFor: () => Promise.resolve(null),
    hudForLaunch: () => Promise.resolve(null),
    startVpx: vi.fn((args: SoloLaunchArgs) => {
      launches.push(args);
      return Promise.resolve(null);
    }),
    stopVpx: vi.fn(() => {
      stops.push(launches.length);
      return Promise.resolve(null);
    }),
    updateSoloOverlay: (title, name, line3) => {
      overlays.push({ title, name, line3 });
      return Promise.resolve(null);
    },
    clearRamdumpSession: vi.fn(() => Promise.resolve(null)),
    setDiscordActivity: (activity) => {
      presence.push(activity);
      return Promise.resolve(null);
    },
    setLastPlayed: vi.fn(() => Promise.resolve()),
    listen: (event, handler) => Promise.resolve(add(event, handler as (payload: unknown) => void)),
    score,
    notifyError: (text) => {
      notices.push(text);
      return Promise.resolve();
    },
    formatScore: (value) => String(value),
    onGameEnded: (code) => {
      ended.push(code);
    },
    log: (line) => lines.push(line),
    now: () => clock,
    ...options.deps,
  };
  const solo = createSoloPlay(deps);
  return {
    solo,
    deps,
    score,
    lines,
    overlays,
    launches,
    stops,
    presence,
    ended,
    notices,
    deliver(event: string, payload: unknown = null) {
      for (const handler of Array.from(handlers.get(event) ?? [])) handler(payload);
    },
    listening: (event: string) => (handlers.get(event)?.size ?? 0) > 0,
    advance(ms: number) {
      clock += ms;
    },
    cleaned: () =>
      lines.filter((line) => line.startsWith('Solo session cleaned')).map((line) => line.slice(21)),
  };
}

type Harness = ReturnType<typeof harness>;

const settle = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

async function launched(h: Harness): Promise<void> {
  await h.solo.startGame('afm');
  expect(h.launches).toHaveLength(1);
}

async function inPlay(h: Harness): Promise<void> {
  await launched(h);
  h.deliver('VPX_GAMEINFO', gameInfo);
  expect(await waitUntil(() => h.solo.isInPlay.value && h.listening('VPX_RAMDUMP'))).toBe(true);
}

beforeEach(() => {
  soloTimings.drainMs = 5000;
});

afterEach(() => {
  vi.useRealTimers();
});

describe('solo controller: a whole game', () => {
  it('launches, opens the score session on GAMEINFO, uploads snapshots and drains at the end', async () => {
    const h = harness();
    await launched(h);
    expect(h.solo.isSessionStarting.value).toBe(true);
    expect(h.launches[0]).toMatchObject({
      romCode: 'afm_113b',
      tablePath: 'afm.vpx',
      vpxTablesDir: '/vpx/Tables',
      vpxRomsDir: '/vpx/roms',
      vpxBaseDir: '/vpx/VPinballX64.exe',
      manifestFilesJson: JSON.stringify(table.files),
      soloOverlayGameName: 'Attack from Mars',
      soloOverlayLine3: t('nakama.leaderboard.loading'),
      skipInitialOverlay: null,
      vpxVpmDir: null,
      dmd: null,
      hudPosition: null,
    });
    expect(h.deps.setLastPlayed).toHaveBeenCalledWith('afm');
    expect(h.presence[0]).toMatchObject({ state: t('boot.discord.soloPlay'), largeImage: 'afm' });

    h.deliver('VPX_READY');
    await waitUntil(() => h.overlays.length === 1);
    expect(h.overlays[0]?.title).toBe('Tavrix Session Solo');

    h.deliver('VPX_GAMEINFO', gameInfo);
    await waitUntil(() => h.solo.isInPlay.value && h.listening('VPX_RAMDUMP'));
    expect(h.score.startSoloGame).toHaveBeenCalledWith('afm_113b');
    expect(h.lines).toContain('GAMEINFO received {"expectedRom":"afm_113b","vpmRom":"afm_113b"}');
    expect(h.solo.isSessionStarting.value).toBe(false);

    h.deliver('VPX_RAMDUMP', dump(1));
    h.deliver('VPX_RAMDUMP', { ...dump(2), signature: { kid: 3, ms: 9, mac: 'ab' } });
    h.deliver('VPX_RAMDUMP', { dump: '', seq: 3, epoch: 4 });
    h.deliver('VPX_SOLO_ENDED');
    expect(await waitUntil(() => h.cleaned().length === 1)).toBe(true);

    expect(h.score.sendSoloScore).toHaveBeenNthCalledWith(1, 'AAAA', { seq: 1 });
    expect(h.score.sendSoloScore).toHaveBeenNthCalledWith(2, 'AAAA', {
      seq: 2,
      signature: { kid: 3, ms: 9, mac: 'ab' },
    });
    expect(h.score.endSoloGame).toHaveBeenCalledOnce();
    expect(h.deps.clearRamdumpSession).toHaveBeenCalled();
    expect(h.cleaned()).toEqual(['{"reason":"vpx_ended"}']);
    expect(h.lines).toContain(
      'Solo counters {"received":2,"uploaded":2,"retries":0,"dropped":0,"failed":0}',
    );
    expect(h.ended).toEqual(['afm']);
    expect(h.presence.at(-1)).toEqual({
      state: 'Tavrix',
      details: t('boot.discord.homeScreen'),
      smallImage: 'default',
      largeImage: 'default',
    });
    expect(h.solo.isInPlay.value).toBe(false);
    expect(h.solo.currentTableCode.value).toBeNull();
    expect(['VPX_READY', 'VPX_GAMEINFO', 'VPX_SOLO_ENDED', 'VPX_RAMDUMP'].some(h.listening)).toBe(
      false,
    );
  });

  it('ignores a second start while the first is starting', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const h = harness({ playSettings: () => new Promise((resolve) => (answer = resolve)) });
    const first = h.solo.startGame('afm');
    await settle();
    await h.solo.startGame('afm');
    expect(h.lines).toContain('Start ignored, game already in play or starting');
    answer({ rom: 'afm_113b' });
    await first;
    expect(h.launches).toHaveLength(1);
  });

  it('starts again once a game has ended', async () => {
    const h = harness();
    await inPlay(h);
    h.deliver('VPX_SOLO_ENDED');
    await waitUntil(() => h.cleaned().length === 1);
    await h.solo.startGame('afm');
    expect(h.launches).toHaveLength(2);
  });
});

describe('solo controller: each step that stops the start', () => {
  const cases: {
    name: string;
    options: Options;
    code?: string;
    throws?: string;
    reason: string;
    notice?: string;
    launched?: boolean;
  }[] = [
    {
      name: 'a table missing from the manifest',
      options: {},
      code: 'tz',
      throws: 'Game with code tz not found',
      reason: 'start_error',
    },
    {
      name: 'play settings without a ROM',
      options: { playSettings: () => Promise.resolve({ tableAuthor: 'x' }) },
      reason: 'missing_rom',
      notice: t('errors.solo.playSettingsUnavailable', { code: 'SPSx0' }),
    },
    {
      name: 'play settings that fail',
      options: { playSettings: () => Promise.reject(new Error('HTTP 500')) },
      reason: 'missing_rom',
      notice: t('errors.solo.playSettingsUnavailable', { code: 'SPSx1' }),
    },
    {
      name: 'no tables folder',
      options: { paths: { tables: null } },
      reason: 'vpx_dirs',
      notice: t('errors.solo.vpxDirsNotConfigured'),
    },
    {
      name: 'no ROMs folder',
      options: { paths: { roms: '' } },
      reason: 'vpx_dirs',
      notice: t('errors.solo.vpxDirsNotConfigured'),
    },
    {
      name: 'no VPinMAME path',
      options: { paths: { vpm: null } },
      throws: 'VPX VPM directory not found',
      reason: 'start_error',
    },
    {
      name: 'no VPX path',
      options: { paths: { base: null } },
      throws: 'VPX base directory not found',
      reason: 'start_error',
    },
    {
      name: 'a manifest entry without a table file',
      options: { deps: { manifest: () => [{ ...table, files: table.files.slice(1) }] } },
      throws: 'VPX file not found',
      reason: 'start_error',
    },
    {
      name: 'a file check that rejects (the NVRAM failure is ignored)',
      options: {
        deps: {
          verifyPlayFiles: () => Promise.reject('ROM (afm_113b) introuvable'),
          resetNvram: () => Promise.reject(new Error('NVRAM broken')),
        },
      },
      reason: 'file_checksum_failed',
      notice: 'ROM (afm_113b) introuvable',
    },
    {
      name: 'an NVRAM reset that fails',
      options: { deps: { resetNvram: () => Promise.reject(new Error('copy failed')) } },
      throws: 'copy failed',
      reason: 'start_error',
    },
    {
      name: 'a launch the native side refuses',
      options: {
        deps: { startVpx: () => Promise.reject('Une partie VPX est déjà en cours.') },
      },
      throws: 'Une partie VPX est déjà en cours.',
      reason: 'start_error',
    },
  ];

  it.each(cases)('$name', async (c) => {
    const h = harness(c.options);
    const run = h.solo.startGame(c.code ?? 'afm');
    if (c.throws !== undefined)
      await expect(run).rejects.toSatisfy((e) => String(e).includes(c.throws ?? ''));
    else await run;
    expect(h.cleaned()).toEqual([JSON.stringify({ reason: c.reason })]);
    expect(h.notices).toEqual(c.notice === undefined ? [] : [c.notice]);
    if (c.throws !== undefined)
      expect(h.lines.some((l) => l.startsWith('Fatal solo start error'))).toBe(true);
    expect(h.launches).toHaveLength(0);
    expect(h.solo.isSessionStarting.value).toBe(false);
    expect(['VPX_READY', 'VPX_GAMEINFO', 'VPX_SOLO_ENDED'].some(h.listening)).toBe(false);
  });
});

describe('solo controller: events in and out of order', () => {
  it('cancels on an empty GAMEINFO payload', async () => {
    const h = harness();
    await launched(h);
    h.deliver('VPX_GAMEINFO', '');
    expect(h.cleaned()).toEqual(['{"reason":"invalid_gameinfo_payload"}']);
    expect(h.score.startSoloGame).not.toHaveBeenCalled();
    expect(h.lines).toContain('Invalid game info event payload');
  });

  it('opens the session for the play settings’ ROM and logs the one the emulator names', async () => {
    const h = harness();
    await launched(h);
    h.deliver('VPX_GAMEINFO', 'OK\nOther\ngame = tz_92 \n');
    await waitUntil(() => h.solo.isInPlay.value);
    expect(h.lines).toContain('GAMEINFO received {"expectedRom":"afm_113b","vpmRom":"tz_92"}');
    expect(h.score.startSoloGame).toHaveBeenCalledWith('afm_113b');
  });

  it('drops snapshots that come before the score session', async () => {
    const h = harness();
    await launched(h);
    h.deliver('VPX_RAMDUMP', dump(1));
    h.deliver('VPX_GAMEINFO', gameInfo);
    await waitUntil(() => h.listening('VPX_RAMDUMP'));
    h.deliver('VPX_RAMDUMP', dump(2));
    await waitUntil(
      () => (h.score.sendSoloScore as ReturnType<typeof vi.fn>).mock.calls.length > 0,
    );
    expect(h.score.sendSoloScore).toHaveBeenCalledExactlyOnceWith('AAAA', { seq: 2 });
  });

  it('cleans up when VPX ends before GAMEINFO, and a late GAMEINFO opens nothing', async () => {
    const h = harness();
    await launched(h);
    h.deliver('VPX_SOLO_ENDED');
    await waitUntil(() => h.cleaned().length === 1);
    h.deliver('VPX_GAMEINFO', gameInfo);
    await settle();
    expect(h.cleaned()).toEqual(['{"reason":"vpx_ended"}']);
    expect(h.score.startSoloGame).not.toHaveBeenCalled();
    expect(h.score.endSoloGame).not.toHaveBeenCalled();
    expect(h.ended).toEqual(['afm']);
  });

  it('keeps VPX running without scores when the score session fails, and still cleans up at the end', async () => {
    const h = harness({ score: { startSoloGame: () => Promise.reject(new Error('offline')) } });
    await launched(h);
    h.deliver('VPX_GAMEINFO', gameInfo);
    await waitUntil(() => !h.solo.isSessionStarting.value);
    expect(h.solo.isInPlay.value).toBe(false);
    expect(h.lines).toContain(
      'startSoloGame failed after GAMEINFO {"error":"offline","tournamentId":null}',
    );
    expect(h.deps.clearRamdumpSession).toHaveBeenCalled();
    expect(h.listening('VPX_SOLO_ENDED')).toBe(true);
    h.deliver('VPX_RAMDUMP', dump(1));
    h.deliver('VPX_SOLO_ENDED');
    await waitUntil(() => h.cleaned().length === 1);
    expect(h.cleaned()).toEqual(['{"reason":"vpx_ended"}']);
    expect(h.score.endSoloGame).not.toHaveBeenCalled();
  });

  it('falls back to table scores when the tournament refuses the start', async () => {
    const starts: unknown[] = [];
    const h = harness({
      score: {
        startSoloGame: (rom, opts) => {
          starts.push([rom, opts]);
          return opts?.mode === 'tournament'
            ? Promise.reject(new Error('outside play window'))
            : Promise.resolve();
        },
        soloScoreToken: () => 'token',
      },
    });
    await h.solo.startGame('afm', { tournamentId: 'T-1' });
    expect(h.presence[0]).toMatchObject({ state: t('tournament.playTournament') });
    h.deliver('VPX_GAMEINFO', gameInfo);
    await waitUntil(() => h.overlays.length > 0);
    expect(starts).toEqual([
      ['afm_113b', { mode: 'tournament', tournamentId: 'T-1' }],
      ['afm_113b', undefined],
    ]);
    expect(h.solo.currentTournamentId.value).toBeNull();
    expect(h.overlays.at(-1)?.title).toBe(t('nakama.overlay.sessionSolo'));
  });
});

describe('solo controller: uploads and the end', () => {
  it('waits at most the drain time for queued snapshots before ending the session', async () => {
    soloTimings.drainMs = 60;
    const h = harness({ score: { sendSoloScore: () => new Promise(() => undefined) } });
    await inPlay(h);
    h.deliver('VPX_RAMDUMP', dump(1));
    h.deliver('VPX_RAMDUMP', dump(2));
    h.deliver('VPX_SOLO_ENDED');
    await settle();
    expect(h.score.endSoloGame).not.toHaveBeenCalled();
    expect(await waitUntil(() => h.cleaned().length === 1)).toBe(true);
    expect(h.score.endSoloGame).toHaveBeenCalledOnce();
  });

  it('logs a failed end of session and still cleans up', async () => {
    const h = harness({ score: { endSoloGame: () => Promise.reject(new Error('gone')) } });
    await inPlay(h);
    h.deliver('VPX_SOLO_ENDED');
    await waitUntil(() => h.cleaned().length === 1);
    expect(h.lines).toContain('end_solo_game_rpc failed {"error":"gone","sessionId":"session-1"}');
  });

  it('refreshes the HUD on a better score or after 10 s, not on an equal one', async () => {
    const scores = [100, 100, 100, 150];
    const h = harness({ score: { sendSoloScore: () => Promise.resolve(scores.shift() ?? null) } });
    await inPlay(h);
    await waitUntil(() => h.overlays.length === 1);
    const pushed = async (seq: number) => {
      h.deliver('VPX_RAMDUMP', dump(seq));
      await settle();
      await settle();
      return h.overlays.length;
    };
    expect(await pushed(1)).toBe(2);
    expect(await pushed(2)).toBe(2);
    h.advance(10_000);
    expect(await pushed(3)).toBe(3);
    expect(await pushed(4)).toBe(4);
  });

  it('shows the score-session-lost notice once for fatal upload failures', async () => {
    const h = harness({
      score: {
        sendSoloScore: () => Promise.reject(new GameServerError('invalid token', 400, 3)),
      },
    });
    await inPlay(h);
    h.deliver('VPX_RAMDUMP', dump(1));
    h.deliver('VPX_RAMDUMP', dump(2));
    await waitUntil(
      () => h.lines.filter((l) => l.startsWith('RAMDUMP upload failed')).length === 2,
    );
    expect(h.notices).toEqual([t('errors.solo.scoreSessionLost')]);
  });

  it('writes the leaderboard block around the player on the HUD', async () => {
    const long = 'n'.repeat(30);
    const h = harness({
      score: {
        recordsAround: () =>
          Promise.resolve([
            { owner_id: 'u0', username: long, score: 900, rank: 1 },
            { owner_id: 'user-1', username: ' ada ', score: 100, rank: 2 },
            { owner_id: 'u3', score: 50 },
          ]),
      },
    });
    await inPlay(h);
    await waitUntil(() => h.overlays.length === 1);
    const header = [
      '#',
      t('nakama.overlay.position'),
      t('nakama.overlay.player'),
      t('common.score'),
    ];
    expect(h.overlays[0]?.line3.split('\n')).toEqual([
      header.join('\t'),
      [' ', '1', 'n'.repeat(22), '900'].join('\t'),
      ['>', '2', 'ada', '100'].join('\t'),
      [' ', '—', 'u3', '50'].join('\t'),
    ]);
  });

  it.each([
    {
      name: 'no game-server user',
      userId: null,
      records: [],
      key: 'nakama.leaderboard.unavailable',
    },
    { name: 'no record', userId: 'user-1', records: [], key: 'nakama.leaderboard.notRanked' },
  ])('writes the HUD line for $name', async ({ userId, records, key }) => {
    const h = harness({
      score: { userId: () => userId, recordsAround: () => Promise.resolve(records) },
    });
    await inPlay(h);
    await waitUntil(() => h.overlays.length === 1);
    expect(h.overlays[0]?.line3).toBe(t(key));
  });
});

describe('solo controller: a launch overtaken while start_solo_game answers', () => {
  // A start that answers only when the test says, as VPX does once its window is up.
  function heldStart() {
    const answers: (() => void)[] = [];
    const launches: SoloLaunchArgs[] = [];
    const startVpx = vi.fn(
      (args: SoloLaunchArgs) =>
        new Promise<unknown>((resolve) => {
          launches.push(args);
          answers.push(() => {
            resolve(null);
          });
        }),
    );
    // For each stop, how many starts there were before it.
    const stops: number[] = [];
    const stopVpx = vi.fn(() => {
      stops.push(launches.length);
      return Promise.resolve(null);
    });
    return { deps: { startVpx, stopVpx }, launches, stops, answer: (i: number) => answers[i]?.() };
  }

  // A first game whose VPX comes up and that is cleaned up (an empty GAMEINFO) during its start.
  async function cleanedUpWhileStarting(
    h: Harness,
    held: ReturnType<typeof heldStart>,
  ): Promise<{ first: Promise<void> }> {
    const first = h.solo.startGame('afm');
    await waitUntil(() => held.launches.length === 1);
    h.deliver('VPX_READY');
    h.deliver('VPX_GAMEINFO', '');
    return { first };
  }

  it('stops the VPX of a game cleaned up during its start, also once the start answers', async () => {
    const held = heldStart();
    const h = harness({ deps: held.deps });
    const { first } = await cleanedUpWhileStarting(h, held);
    expect(h.cleaned()).toEqual(['{"reason":"invalid_gameinfo_payload"}']);
    expect(await waitUntil(() => held.stops.length === 1)).toBe(true);
    held.answer(0);
    await first;
    // The start answered for a game that was no longer current: its VPX is stopped again,
    // now that it is up.
    expect(await waitUntil(() => held.stops.length === 2)).toBe(true);
    expect(h.lines).toContain('Launch dropped, the game was cleaned up meanwhile');
    expect(h.lines).not.toContain('start_solo_game invoked');
    expect(h.solo.isSessionStarting.value).toBe(false);
    // The stopped VPX ends, and nothing of the game listens any more.
    h.deliver('VPX_SOLO_ENDED');
    await settle();
    expect(['VPX_READY', 'VPX_GAMEINFO', 'VPX_SOLO_ENDED', 'VPX_RAMDUMP'].some(h.listening)).toBe(
      false,
    );
  });

  it('takes an end that comes after the new game began as the end of the VPX before, not its own', async () => {
    const bound = soloTimings.previousVpxGoneMs;
    soloTimings.previousVpxGoneMs = 20;
    try {
      const held = heldStart();
      const h = harness({ deps: held.deps });
      const { first } = await cleanedUpWhileStarting(h, held);
      held.answer(0);
      await first;
      // The VPX before does not report its end within the wait: the new game starts anyway.
      const second = h.solo.startGame('afm');
      expect(await waitUntil(() => held.launches.length === 2)).toBe(true);
      // Its end comes now: it is the old VPX's, and the new game goes on.
      h.deliver('VPX_SOLO_ENDED');
      await settle();
      expect(h.cleaned()).toEqual(['{"reason":"invalid_gameinfo_payload"}']);
      expect(h.solo.isSessionStarting.value).toBe(true);
      expect(h.listening('VPX_SOLO_ENDED')).toBe(true);
      h.deliver('VPX_READY');
      held.answer(1);
      await second;
      h.deliver('VPX_GAMEINFO', gameInfo);
      expect(await waitUntil(() => h.solo.isInPlay.value)).toBe(true);
      // Its own end ends it, and there is no VPX left to stop.
      const stops = held.stops.length;
      h.deliver('VPX_SOLO_ENDED');
      expect(await waitUntil(() => h.cleaned().length === 2)).toBe(true);
      expect(h.cleaned()[1]).toBe('{"reason":"vpx_ended"}');
      expect(held.stops).toHaveLength(stops);
    } finally {
      soloTimings.previousVpxGoneMs = bound;
    }
  });

  it('starts a new game once the VPX of the overtaken one has gone, and its end reaches only that one', async () => {
    const held = heldStart();
    const h = harness({ deps: held.deps });
    const { first } = await cleanedUpWhileStarting(h, held);
    const second = h.solo.startGame('afm');
    await settle();
    expect(h.solo.isSessionStarting.value).toBe(true);
    // The native side still starts the first VPX: a second start now would be refused.
    expect(held.launches).toHaveLength(1);
    held.answer(0);
    await first;
    expect(await waitUntil(() => held.stops.length === 2)).toBe(true);
    // Stopped but not yet ended, the VPX before holds the new game back.
    for (let turn = 0; turn < 5; turn += 1) await settle();
    expect(held.launches).toHaveLength(1);
    expect(h.solo.isSessionStarting.value).toBe(true);
    // The stopped VPX ends: the new game starts, and that end is not the new game's.
    h.deliver('VPX_SOLO_ENDED');
    expect(await waitUntil(() => held.launches.length === 2)).toBe(true);
    expect(held.stops.every((before) => before === 1)).toBe(true);
    held.answer(1);
    await second;
    expect(h.cleaned()).toEqual(['{"reason":"invalid_gameinfo_payload"}']);
    expect(h.solo.isSessionStarting.value).toBe(true);
    h.deliver('VPX_GAMEINFO', gameInfo);
    expect(await waitUntil(() => h.solo.isInPlay.value)).toBe(true);
    h.deliver('VPX_SOLO_ENDED');
    expect(await waitUntil(() => h.cleaned().length === 2)).toBe(true);
    expect(held.stops).toHaveLength(2);
  });
});
