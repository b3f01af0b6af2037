// The road of one solo game, from the player's "play" to the end of VPX: checks, play
// settings, NVRAM reset, file verification, the launch, the score session opened once the
// emulator names its game, every RAM snapshot uploaded, and the drain when VPX ends.
import { reactive, ref } from 'vue';
import type { SoloPlaySettings } from '../api/solo-play-settings';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import type { InstalledTable } from '../app-state/installation-manifest';
import type { DiscordActivity, RamdumpSignature } from '../native/types';
import {
  createRamdumpUploadQueue,
  isFatalUploadError,
  parseRamdumpPayload,
  type LeaderboardRecord,
  type RamdumpItem,
} from '../online';
import { tableFile, type PlayLog } from '../install';
import { gameInfoRom, loadPlaySettings } from './play-settings';
import { hudLeaderboardBlock, scoreImproved } from './hud-block';
import { homeActivity } from './home-activity';
import { createLauncher, isOvertaken, type Launch, type Listen } from './launch-lifecycle';
import {
  checkPlayFiles,
  hasPlayFolders,
  launchArgs,
  launchOptions,
  listenForVpx,
  type LaunchStepDeps,
} from './launch-steps';
import type { SoloLaunchArgs } from './vpx-launch';

export type { SoloLaunchArgs } from './vpx-launch';

type SoloCancelReason =
  | 'missing_rom'
  | 'vpx_dirs'
  | 'file_checksum_failed'
  | 'invalid_gameinfo_payload'
  | 'start_error'
  | 'vpx_ended';

export const soloTimings = {
  drainMs: 5000,
  // How long a launch waits for the end of the VPX before it, stopped, that never reports it.
  previousVpxGoneMs: 5000,
  hudRefreshMs: 10_000,
  hudRecords: 7,
};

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

export interface SoloPlayDeps extends LaunchStepDeps {
  manifest: () => readonly InstalledTable[];
  updateManifestEntry: (entry: InstalledTable) => Promise<void>;
  fetchPlaySettings: (code: string) => Promise<SoloPlaySettings>;
  startVpx: (args: SoloLaunchArgs) => Promise<unknown>;
  stopVpx: () => Promise<unknown>;
  updateSoloOverlay: (title: string, name: string, line3: string) => Promise<unknown>;
  clearRamdumpSession: () => Promise<unknown>;
  setDiscordActivity: (activity: DiscordActivity) => Promise<unknown>;
  setLastPlayed: (code: string) => Promise<void>;
  listen: Listen;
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
  let lastOverlayRefresh = 0;
  let bestScore: number | null = null;
  let scoreLossWarned = false;

  const log: PlayLog = (message, data) => {
    deps.log(soloLogLine(message, data));
  };

  const launcher = createLauncher({
    listen: deps.listen,
    startVpx: deps.startVpx,
    stopVpx: deps.stopVpx,
    onStopFailed: (error) => {
      log('stop_vpx_play failed', { error: errorToText(error) });
    },
    goneBoundMs: soloTimings.previousVpxGoneMs,
  });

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

  // The end of the game: its launch ends, which lets go of its listeners and of its VPX.
  function cleanup(reason: SoloCancelReason): void {
    void launcher.end();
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

  async function startRamdumpListener(launch: Launch): Promise<void> {
    await launch.listen('ramdump', 'VPX_RAMDUMP', (payload) => {
      const item = parseRamdumpPayload(payload);
      if (item === null) return;
      counters.received += 1;
      queue.enqueue(item);
    });
    if (!isInPlay.value) {
      launch.drop('ramdump');
      return;
    }
    log('RAMDUMP listener started');
  }

  // A tournament the server refuses falls back to the table's scores.
  async function openScoreSession(rom: string, tournamentId: string | null): Promise<void> {
    if (tournamentId === null) {
      await deps.score.startSoloGame(rom);
      return;
    }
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
  }

  async function onGameInfo(launch: Launch, payload: unknown, rom: string): Promise<void> {
    if (typeof payload !== 'string' || payload === '') {
      log('Invalid game info event payload');
      cleanup('invalid_gameinfo_payload');
      return;
    }
    log('GAMEINFO received', { expectedRom: rom, vpmRom: gameInfoRom(payload) });
    const tournamentId = currentTournamentId.value;
    try {
      await launch.step(openScoreSession(rom, tournamentId));
    } catch (error) {
      if (isOvertaken(error)) throw error;
      // VPX goes on without scores; its end still drains and cleans up.
      log('startSoloGame failed after GAMEINFO', { error: errorToText(error), tournamentId });
      deps.clearRamdumpSession().catch(() => undefined);
      launch.drop('ramdump');
      currentTournamentId.value = null;
      queue.reset();
      isInPlay.value = false;
      isSessionStarting.value = false;
      deps.score.resetSoloState();
      return;
    }
    isInPlay.value = true;
    isSessionStarting.value = false;
    await startRamdumpListener(launch);
    void refreshOverlay();
  }

  // The queue drains within its bound, then the score session closes.
  async function drainAndEnd(): Promise<void> {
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

  async function onSoloEnded(launch: Launch): Promise<void> {
    const code = currentTableCode.value;
    deps.clearRamdumpSession().catch(() => undefined);
    if (deps.score.soloSessionId() !== null) await launch.step(drainAndEnd());
    log('Solo counters', { ...counters });
    const userId = deps.score.userId();
    cleanup('vpx_ended');
    if (code !== null) deps.onGameEnded(code, userId);
    deps.setDiscordActivity(homeActivity()).catch(() => undefined);
  }

  function setPresence(code: string, name: string): void {
    const tournament = currentTournamentId.value !== null;
    deps
      .setDiscordActivity({
        state: tournament ? t('tournament.playTournament') : t('boot.discord.soloPlay'),
        details: name,
        smallImage: 'default',
        largeImage: code,
      })
      .catch(() => undefined);
  }

  // The launch's steps; an early end cleans up and returns, any other failure throws.
  async function launchSteps(launch: Launch, code: string): Promise<void> {
    const entry = deps.manifest().find((table) => table.code === code);
    if (!entry) throw new Error(`Game with code ${code} not found`);
    currentTableCode.value = code;
    currentTableName.value = entry.name;
    const [settings, folders] = await launch.step(
      Promise.all([
        loadPlaySettings(code, {
          fetch: deps.fetchPlaySettings,
          manifest: deps.manifest,
          updateEntry: deps.updateManifestEntry,
          notifyError: deps.notifyError,
          log,
        }),
        deps.folders(),
      ]),
    );
    if (settings === null) {
      cleanup('missing_rom');
      return;
    }
    if (!hasPlayFolders(folders)) {
      await launch.step(deps.notifyError(t('errors.solo.vpxDirsNotConfigured')));
      cleanup('vpx_dirs');
      return;
    }
    const { vpm, base } = folders;
    if (!vpm) throw new Error('VPX VPM directory not found');
    if (!base) throw new Error('VPX base directory not found');
    const file = tableFile(entry.files);
    if (!file) throw new Error('VPX file not found');
    const table = { entry, settings };
    const refused = await checkPlayFiles(launch, deps, table, folders, log);
    if (refused?.refused === 'nvram') throw refused.error;
    if (refused !== null) {
      await launch.step(deps.notifyError(refused.text));
      cleanup('file_checksum_failed');
      return;
    }
    await listenForVpx(launch, {
      ready: () => void refreshOverlay(),
      gameInfo: (payload) => void launch.run(() => onGameInfo(launch, payload, settings.rom)),
      ended: () => void launch.run(() => onSoloEnded(launch)),
    });
    setPresence(code, entry.name);
    const options = await launchOptions(launch, deps, entry, vpm, log);
    await launch.start(
      launchArgs(table, file.filename, { ...folders, base }, options, {
        gameName: entry.name,
        line3: t('nakama.leaderboard.loading'),
        skipInitial: null,
      }),
    );
    await launch.step(deps.setLastPlayed(code));
    log('start_solo_game invoked');
  }

  async function startGame(code: string, options: { tournamentId?: string | null } = {}) {
    if (isInPlay.value || isSessionStarting.value) {
      log('Start ignored, game already in play or starting');
      return;
    }
    const launch = launcher.begin();
    isSessionStarting.value = true;
    isInPlay.value = false;
    Object.assign(counters, emptyCounters());
    bestScore = null;
    lastOverlayRefresh = 0;
    scoreLossWarned = false;
    queue.reset();
    currentTournamentId.value = options.tournamentId ?? null;
    log('Starting game', { gameCode: code, tournamentId: currentTournamentId.value });
    try {
      await launchSteps(launch, code);
    } catch (error) {
      if (isOvertaken(error)) {
        log('Launch dropped, the game was cleaned up meanwhile');
        return;
      }
      log('Fatal solo start error', { error: errorToText(error) });
      if (launch.current()) cleanup('start_error');
      throw error;
    }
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
