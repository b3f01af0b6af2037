// The road of one solo game, from the player's "play" to the end of VPX: checks, play
// settings, NVRAM reset, file verification, the launch, the score session opened once the
// emulator names its game, every RAM snapshot uploaded, and the drain when VPX ends.
import { reactive, ref } from 'vue';
import type { SoloPlaySettings } from '../api/solo-play-settings';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import type { InstalledTable } from '../app-state/installation-manifest';
import type { Unlisten } from '../native/bridge';
import type { NativeEventName, NativeEventPayloads } from '../native/events';
import type {
  AnchorPosition,
  DiscordActivity,
  DmdLaunchConfig,
  RamdumpSignature,
} from '../native/types';
import {
  createRamdumpUploadQueue,
  isFatalUploadError,
  parseRamdumpPayload,
  type LeaderboardRecord,
  type RamdumpItem,
} from '../online';
import { tableFile, type NvramResetRequest, type PlayLog } from '../install';
import { gameInfoRom, loadPlaySettings, type PlaySettings } from './play-settings';
import { hudLeaderboardBlock, scoreImproved } from './hud-block';
import { homeActivity } from './home-activity';
import { nvramResetFor, type SoloLaunchArgs, type VpxFolders } from './vpx-launch';

export type { SoloLaunchArgs } from './vpx-launch';

export type SoloCancelReason =
  | 'missing_rom'
  | 'vpx_dirs'
  | 'file_checksum_failed'
  | 'invalid_gameinfo_payload'
  | 'start_error'
  | 'vpx_ended';

export const soloTimings = {
  drainMs: 5000,
  hudRefreshMs: 10_000,
  hudRecords: 7,
};

type Listen = <E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEventPayloads[E]) => void,
) => Promise<Unlisten>;

export interface SoloScoreSessions {
  startSoloGame: (
    rom: string,
    options?: { mode?: string; tournamentId?: string | null },
  ) => Promise<void>;
  sendSoloScore: (
    dump: string,
    options: { seq?: number; signature?: RamdumpSignature },
  ) => Promise<number | null>;
  endSoloGame: () => Promise<void>;
  resetSoloState: () => void;
  soloScoreToken: () => string | null;
  soloSessionId: () => string | null;
  currentSequence: () => number;
  ramdumpEpoch: () => number | null;
  activeTournamentId: () => string | null;
  userId: () => string | null;
  recordsAround: (
    leaderboardId: string,
    ownerId: string,
    limit: number,
  ) => Promise<LeaderboardRecord[]>;
}

export interface SoloPlayDeps {
  manifest: () => readonly InstalledTable[];
  updateManifestEntry: (entry: InstalledTable) => Promise<void>;
  settings: () => Promise<VpxFolders>;
  fetchPlaySettings: (code: string) => Promise<SoloPlaySettings>;
  resetNvram: (request: NvramResetRequest) => Promise<void>;
  verifyPlayFiles: (
    filesJson: string,
    rom: string,
    tables: string,
    roms: string,
    base: string,
  ) => Promise<unknown>;
  launchFor: (
    entry: InstalledTable,
    vpmPath: string,
    log: PlayLog,
  ) => Promise<{ vpxVpmDir: string; dmd: DmdLaunchConfig } | null>;
  hudForLaunch: (code: string) => Promise<AnchorPosition | null>;
  startSoloGame: (args: SoloLaunchArgs) => Promise<unknown>;
  updateSoloOverlay: (title: string, name: string, line3: string) => Promise<unknown>;
  clearRamdumpSession: () => Promise<unknown>;
  setDiscordActivity: (activity: DiscordActivity) => Promise<unknown>;
  setLastPlayed: (code: string) => Promise<void>;
  listen: Listen;
  once: Listen;
  score: SoloScoreSessions;
  notifyError: (text: string) => Promise<void>;
  formatScore: (score: number) => string;
  // The table's best-score reads are stale once a game on it ended.
  onGameEnded: (tableCode: string, userId: string | null) => void;
  log: (line: string) => void;
  now: () => number;
}

export function soloLogLine(message: string, data?: Record<string, unknown>): string {
  return data === undefined ? message : `${message} ${JSON.stringify(data)}`;
}

function emptyCounters() {
  return { received: 0, uploaded: 0, retries: 0, dropped: 0, failed: 0 };
}

export function createSoloPlay(deps: SoloPlayDeps) {
  const isInPlay = ref(false);
  const isSessionStarting = ref(false);
  const currentTableCode = ref<string | null>(null);
  const currentTableName = ref<string | null>(null);
  const currentTournamentId = ref<string | null>(null);
  const counters = reactive(emptyCounters());
  const listeners: Partial<Record<'ready' | 'gameInfo' | 'ended' | 'ramdump', Unlisten>> = {};
  let lastOverlayRefresh = 0;
  let bestScore: number | null = null;
  let scoreLossWarned = false;
  let ramdumpRegistration: Promise<void> | null = null;
  // Each launch has its own number, so that late events of an earlier one are dropped.
  let launch = 0;

  const log: PlayLog = (message, data) => {
    deps.log(soloLogLine(message, data));
  };

  const queue = createRamdumpUploadQueue({
    canAccept: () => isInPlay.value && deps.score.soloScoreToken() !== null,
    canProcess: () => isInPlay.value && deps.score.soloScoreToken() !== null,
    currentEpoch: () => deps.score.ramdumpEpoch(),
    upload: async (item: RamdumpItem) => {
      const score = await deps.score.sendSoloScore(item.dump, {
        seq: item.seq,
        ...(item.signature ? { signature: item.signature } : {}),
      });
      if (deps.score.activeTournamentId() === null) currentTournamentId.value = null;
      counters.uploaded += 1;
      const improved = scoreImproved(score, bestScore);
      if (typeof score === 'number' && improved) bestScore = score;
      if (improved || deps.now() - lastOverlayRefresh >= soloTimings.hudRefreshMs) {
        void refreshOverlay();
      }
    },
    onDrop: () => {
      counters.dropped += 1;
      log('RAMDUMP queue full, keeping latest only', { maxQueue: 24 });
    },
    onRetry: (attempt) => {
      counters.retries += 1;
      log('Transient upload failure, retrying', { attempt });
    },
    onUploadFailed: (error) => {
      counters.failed += 1;
      log('RAMDUMP upload failed', {
        error: errorToText(error),
        sessionId: deps.score.soloSessionId(),
        seq: deps.score.currentSequence(),
      });
      if (isFatalUploadError(error) && !scoreLossWarned) {
        scoreLossWarned = true;
        void deps.notifyError(t('errors.solo.scoreSessionLost'));
      }
    },
  });

  function drop(name: keyof typeof listeners): void {
    listeners[name]?.();
    Reflect.deleteProperty(listeners, name);
  }

  function cleanup(reason: SoloCancelReason): void {
    for (const name of ['ready', 'gameInfo', 'ended', 'ramdump'] as const) drop(name);
    ramdumpRegistration = null;
    currentTableCode.value = null;
    currentTableName.value = null;
    currentTournamentId.value = null;
    queue.reset();
    isInPlay.value = false;
    isSessionStarting.value = false;
    deps.score.resetSoloState();
    log('Solo session cleaned', { reason });
  }

  async function overlayLine3(code: string): Promise<string> {
    const userId = deps.score.userId();
    if (userId === null) return t('nakama.leaderboard.unavailable');
    const tournament = currentTournamentId.value;
    const board = tournament !== null ? `tournament_${tournament}` : `global_${code}`;
    try {
      const records = await deps.score.recordsAround(board, userId, soloTimings.hudRecords);
      if (records.length === 0) return t('nakama.leaderboard.notRanked');
      return hudLeaderboardBlock(
        records,
        userId,
        {
          position: t('nakama.overlay.position'),
          player: t('nakama.overlay.player'),
          score: t('common.score'),
        },
        deps.formatScore,
      );
    } catch (error) {
      log('Overlay leaderboard fetch failed', { error: errorToText(error) });
      return t('nakama.leaderboard.unavailable');
    }
  }

  async function refreshOverlay(): Promise<void> {
    const code = currentTableCode.value;
    const name = currentTableName.value;
    if (code === null || name === null) return;
    lastOverlayRefresh = deps.now();
    const line3 = await overlayLine3(code);
    const title =
      currentTournamentId.value !== null
        ? t('tournament.playTournament')
        : t('nakama.overlay.sessionSolo');
    try {
      await deps.updateSoloOverlay(title, name, line3);
    } catch (error) {
      log('update_solo_overlay failed', { error: errorToText(error) });
    }
  }

  // One registration at a time; a request while one registers shares it.
  function startRamdumpListener(own: number): Promise<void> {
    ramdumpRegistration ??= (async () => {
      drop('ramdump');
      const unlisten = await deps.listen('VPX_RAMDUMP', (payload) => {
        if (own !== launch) return;
        const item = parseRamdumpPayload(payload);
        if (item === null) return;
        counters.received += 1;
        queue.enqueue(item);
      });
      if (own !== launch || !isInPlay.value) {
        unlisten();
        return;
      }
      listeners.ramdump = unlisten;
      log('RAMDUMP listener started');
    })().finally(() => {
      ramdumpRegistration = null;
    });
    return ramdumpRegistration;
  }

  async function onGameInfo(own: number, payload: unknown, rom: string): Promise<void> {
    if (own !== launch) return;
    if (typeof payload !== 'string' || payload === '') {
      log('Invalid game info event payload');
      cleanup('invalid_gameinfo_payload');
      return;
    }
    log('GAMEINFO received', { expectedRom: rom, vpmRom: gameInfoRom(payload) });
    const tournamentId = currentTournamentId.value;
    try {
      if (tournamentId !== null) {
        try {
          await deps.score.startSoloGame(rom, { mode: 'tournament', tournamentId });
        } catch (error) {
          log('Tournament start rejected, falling back to table scores', {
            error: errorToText(error),
            tournamentId,
          });
          currentTournamentId.value = null;
          await deps.score.startSoloGame(rom);
        }
      } else {
        await deps.score.startSoloGame(rom);
      }
    } catch (error) {
      if (own !== launch) return;
      log('startSoloGame failed after GAMEINFO', { error: errorToText(error), tournamentId });
      deps.clearRamdumpSession().catch(() => undefined);
      drop('ramdump');
      currentTournamentId.value = null;
      queue.reset();
      isInPlay.value = false;
      isSessionStarting.value = false;
      deps.score.resetSoloState();
      return;
    }
    if (own !== launch) return;
    isInPlay.value = true;
    isSessionStarting.value = false;
    await startRamdumpListener(own);
    void refreshOverlay();
  }

  async function onSoloEnded(own: number): Promise<void> {
    if (own !== launch) return;
    const code = currentTableCode.value;
    deps.clearRamdumpSession().catch(() => undefined);
    if (deps.score.soloSessionId() !== null) {
      queue.kick();
      let timer: ReturnType<typeof setTimeout> | undefined;
      await Promise.race([
        queue.waitForIdle(),
        new Promise<void>((resolve) => {
          timer = setTimeout(resolve, soloTimings.drainMs);
        }),
      ]);
      clearTimeout(timer);
      try {
        await deps.score.endSoloGame();
      } catch (error) {
        log('end_solo_game_rpc failed', {
          error: errorToText(error),
          sessionId: deps.score.soloSessionId(),
        });
      }
    }
    log('Solo counters', { ...counters });
    if (own !== launch) return;
    const userId = deps.score.userId();
    cleanup('vpx_ended');
    if (code !== null) deps.onGameEnded(code, userId);
    deps.setDiscordActivity(homeActivity()).catch(() => undefined);
  }

  async function startGame(code: string, options: { tournamentId?: string | null } = {}) {
    if (isInPlay.value || isSessionStarting.value) {
      log('Start ignored, game already in play or starting');
      return;
    }
    launch += 1;
    const own = launch;
    isSessionStarting.value = true;
    isInPlay.value = false;
    Object.assign(counters, emptyCounters());
    bestScore = null;
    lastOverlayRefresh = 0;
    scoreLossWarned = false;
    for (const name of ['ramdump', 'ended', 'gameInfo'] as const) drop(name);
    queue.reset();
    currentTournamentId.value = options.tournamentId ?? null;
    log('Starting game', { gameCode: code, tournamentId: currentTournamentId.value });

    try {
      const entry = deps.manifest().find((table) => table.code === code);
      if (!entry) throw new Error(`Game with code ${code} not found`);
      currentTableCode.value = code;
      currentTableName.value = entry.name;
      listeners.ready = await deps.once('VPX_READY', () => {
        if (own !== launch) return;
        Reflect.deleteProperty(listeners, 'ready');
        void refreshOverlay();
      });

      const [settings, paths] = await Promise.all([
        loadPlaySettings(code, {
          fetch: deps.fetchPlaySettings,
          manifest: deps.manifest,
          updateEntry: deps.updateManifestEntry,
          notifyError: deps.notifyError,
          log,
        }),
        deps.settings(),
      ]);
      if (settings === null) {
        cleanup('missing_rom');
        return;
      }
      if (!paths.tables || !paths.roms) {
        await deps.notifyError(t('errors.solo.vpxDirsNotConfigured'));
        cleanup('vpx_dirs');
        return;
      }
      if (!paths.vpm) throw new Error('VPX VPM directory not found');
      if (!paths.base) throw new Error('VPX base directory not found');
      const table = tableFile(entry.files);
      if (!table) throw new Error('VPX file not found');
      const dirs = { tables: paths.tables, roms: paths.roms, vpm: paths.vpm, base: paths.base };

      const nvram = deps.resetNvram(nvramResetFor(entry, settings, dirs, log));
      // Its outcome matters only once the files passed.
      nvram.catch(() => undefined);
      const filesJson = JSON.stringify(entry.files);
      try {
        await deps.verifyPlayFiles(filesJson, settings.rom, dirs.tables, dirs.roms, dirs.base);
      } catch (rejection) {
        await deps.notifyError(errorToText(rejection));
        cleanup('file_checksum_failed');
        return;
      }
      await nvram;
      await listenForLaunch(own, settings);
      const tournament = currentTournamentId.value !== null;
      deps
        .setDiscordActivity({
          state: tournament ? t('tournament.playTournament') : t('boot.discord.soloPlay'),
          details: entry.name,
          smallImage: 'default',
          largeImage: code,
        })
        .catch(() => undefined);
      const [launchDmd, hudPosition] = await Promise.all([
        deps.launchFor(entry, dirs.vpm, log),
        deps.hudForLaunch(code),
      ]);
      await deps.startSoloGame({
        romCode: settings.rom,
        tablePath: table.filename,
        vpxTablesDir: dirs.tables,
        vpxRomsDir: dirs.roms,
        vpxBaseDir: dirs.base,
        manifestFilesJson: filesJson,
        soloOverlayGameName: entry.name,
        soloOverlayLine3: t('nakama.leaderboard.loading'),
        skipInitialOverlay: null,
        vpxVpmDir: launchDmd?.vpxVpmDir ?? null,
        dmd: launchDmd?.dmd ?? null,
        hudPosition,
      });
      await deps.setLastPlayed(code);
      log('start_solo_game invoked');
    } catch (error) {
      log('Fatal solo start error', { error: errorToText(error) });
      if (own === launch) cleanup('start_error');
      throw error;
    }
  }

  async function listenForLaunch(own: number, settings: PlaySettings): Promise<void> {
    listeners.gameInfo = await deps.once('VPX_GAMEINFO', (payload) => {
      Reflect.deleteProperty(listeners, 'gameInfo');
      void onGameInfo(own, payload, settings.rom);
    });
    listeners.ended = await deps.once('VPX_SOLO_ENDED', () => {
      Reflect.deleteProperty(listeners, 'ended');
      void onSoloEnded(own);
    });
  }

  return {
    isInPlay,
    isSessionStarting,
    currentTableCode,
    currentTableName,
    currentTournamentId,
    counters,
    startGame,
    refreshOverlay,
  };
}

export type SoloPlay = ReturnType<typeof createSoloPlay>;
