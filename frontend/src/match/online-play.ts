// The road of one match game in VPX: VPX starts on the match's table at START_MATCH, the game
// is reported ready, the match overlays follow the phases, the RAM snapshots of the match
// score session are uploaded and flushed when the clock ends, and VPX stops; a restart is
// offered when VPX exits during the match.
import { effectScope, onScopeDispose, ref, watch, type Ref } from 'vue';
import type { SoloPlaySettings } from '../api/solo-play-settings';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import type { InstalledTable } from '../app-state/installation-manifest';
import type { DiscordActivity } from '../native/types';
import {
  createRamdumpUploadQueue,
  isFatalUploadError,
  parseRamdumpPayload,
  type NakamaState,
} from '../online';
import { tableFile, type PlayLog } from '../install';
import {
  checkPlayFiles,
  createLauncher,
  gameInfoRom,
  hasPlayFolders,
  homeActivity,
  isOvertaken,
  launchArgs,
  launchOptions,
  listenForVpx,
  readFolders,
  soloLogLine,
  type Launch,
  type LaunchStepDeps,
  type Listen,
  type SoloLaunchArgs,
} from '../play';
import {
  gameStartCancelKey,
  gameStartStatus,
  isUrgent,
  matchTitle,
  remainingText,
  secondsLeft,
} from './match-texts';
import type { OnlineMatchStore } from './online-match-store';
import { rankingBlock, waitOverlayBody } from './overlay-text';
import type { StartMatchPayload } from './snapshot';

interface OnlinePlayTimings {
  gameReadyGraceSec: number;
  tickerMs: number;
  scoreSessionThrottleMs: number;
  finalDrainMs: number;
  // How long a launch waits for the end of the VPX before it, stopped, that never reports it.
  previousVpxGoneMs: number;
}

export const defaultOnlinePlayTimings: Readonly<OnlinePlayTimings> = {
  gameReadyGraceSec: 5,
  tickerMs: 1000,
  scoreSessionThrottleMs: 2000,
  finalDrainMs: 5000,
  previousVpxGoneMs: 5000,
};

export interface OnlinePlayClock {
  now: () => number;
  // Calls `tick` every `ms` until the returned stop is called.
  every: (ms: number, tick: () => void) => () => void;
  sleep: (ms: number) => Promise<void>;
}

export const systemClock: OnlinePlayClock = {
  now: () => Date.now(),
  every: (ms, tick) => {
    const timer = setInterval(tick, ms);
    return () => {
      clearInterval(timer);
    };
  },
  sleep: (ms) =>
    new Promise((resolve) => {
      setTimeout(resolve, ms);
    }),
};

type MatchView = Pick<
  OnlineMatchStore,
  | 'matchId'
  | 'phase'
  | 'settings'
  | 'players'
  | 'hostId'
  | 'ranking'
  | 'allGameReady'
  | 'gameReadySecondsLeft'
  | 'lastSnapshot'
  | 'inGameEndsAtUnix'
  | 'durationSecondsLeft'
  | 'waitForEnd'
  | 'canSubmitScores'
  | 'startMatchPending'
  | 'lastGameStartCancelReason'
  | 'sendGameReady'
  | 'sendEndAck'
>;

type MatchScoreSession = Pick<
  NakamaState,
  | 'matchScoreToken'
  | 'ramdumpEpoch'
  | 'nakamaUserId'
  | 'startMatchGame'
  | 'sendMatchScore'
  | 'endMatchGame'
  | 'resetMatchScoreState'
>;

interface MatchOverlays {
  showWait: (title: string, line2: string, line3: string) => Promise<unknown>;
  updateWait: (title: string, line2: string, line3: string) => Promise<unknown>;
  showInGame: (title: string, line2: string, line3: string, urgent: boolean) => Promise<unknown>;
  updateInGame: (title: string, line2: string, line3: string, urgent: boolean) => Promise<unknown>;
  close: () => Promise<unknown>;
}

export interface OnlinePlayDeps extends LaunchStepDeps {
  match: MatchView;
  score: MatchScoreSession;
  manifest: () => readonly InstalledTable[];
  setLastPlayed: (code: string) => Promise<void>;
  fetchPlaySettings: (code: string) => Promise<SoloPlaySettings>;
  startVpx: (args: SoloLaunchArgs) => Promise<unknown>;
  stopVpx: () => Promise<unknown>;
  clearRamdumpSession: () => Promise<unknown>;
  overlays: MatchOverlays;
  setDiscordActivity: (activity: DiscordActivity) => Promise<unknown>;
  listen: Listen;
  // Shared with the match store: whether the match's VPX runs, whether the last scores flush.
  vpxInPlay: Ref<boolean>;
  finalFlush: Ref<boolean>;
  notifyError: (text: string) => Promise<void>;
  log: (line: string) => void;
  clock: OnlinePlayClock;
  timings: OnlinePlayTimings;
}

// Why a launch went no further: a step failed with a notice and, for a first launch, a cleanup
// reason.
interface LaunchStop {
  notice: string;
  reason: string | null;
}

const inGamePhases = new Set(['IN_GAME', 'WAIT_FOR_END']);
const matchPlayPhases = new Set(['STARTING', 'IN_GAME', 'WAIT_FOR_END']);
function failed(notice: string, reason: string | null): LaunchStop {
  return { notice, reason };
}

export function createOnlinePlay(deps: OnlinePlayDeps) {
  const { match, score } = deps;
  const isInPlay = ref(false);
  const isLaunchingVpx = ref(false);
  const vpxExited = ref(false);
  const gameReadySent = ref(false);

  let rom: string | null = null;
  let nvramPath: string | null = null;
  let tableCode: string | null = null;
  let tableName: string | null = null;
  let handlingStart = false;
  // A cleanup dropped the launch of the start being handled, which has not let go yet.
  let startDropped = false;
  let cleanupsRunning = 0;
  // A START that came while the play before it was still letting go: taken once it has.
  let heldStart: StartMatchPayload | null = null;
  let endHandled = false;
  let stopRequested = false;
  let waitOverlayShown = false;
  let inGameOverlayShown = false;
  let allGameReadySince: number | null = null;
  let lastScoreSessionStart = 0;
  let scoreLossWarned = false;
  let highestSeq = 0;
  let finalCutoff: number | null = null;
  let stopWaitTicker: (() => void) | null = null;
  let stopInGameTicker: (() => void) | null = null;
  let waitChain: Promise<void> = Promise.resolve();

  const log: PlayLog = (message, data) => {
    deps.log(soloLogLine(message, data));
  };

  const queue = createRamdumpUploadQueue({
    canAccept: (item) =>
      match.canSubmitScores ||
      (deps.finalFlush.value && finalCutoff !== null && item.seq <= finalCutoff),
    canProcess: () =>
      score.matchScoreToken !== null &&
      (deps.finalFlush.value || (deps.vpxInPlay.value && match.canSubmitScores)),
    currentEpoch: () => score.ramdumpEpoch,
    upload: async (item) => {
      await score.sendMatchScore(item.dump, {
        seq: item.seq,
        ...(item.signature ? { signature: item.signature } : {}),
      });
      void refreshMatchInGameOverlay();
    },
    onUploadFailed: (error) => {
      log('RAMDUMP upload failed', { error: errorToText(error) });
      if (isFatalUploadError(error) && !scoreLossWarned) {
        scoreLossWarned = true;
        void deps.notifyError(t('errors.online.scoreSessionLost'));
      }
    },
  });

  // A launch's end stops the VPX it started and lets go of its listeners.
  const launcher = createLauncher({
    listen: deps.listen,
    startVpx: deps.startVpx,
    stopVpx: deps.stopVpx,
    onStopFailed: (error) => {
      log('stop_vpx_play during cleanup failed', { error: errorToText(error) });
    },
    goneBoundMs: deps.timings.previousVpxGoneMs,
  });

  // The DMD and HUD settings of a match launch are each left out when they cannot be read.
  const stepDeps: LaunchStepDeps = {
    folders: deps.folders,
    resetNvram: deps.resetNvram,
    verifyPlayFiles: deps.verifyPlayFiles,
    dmdLaunchFor: (entry, vpm, log) => deps.dmdLaunchFor(entry, vpm, log).catch(() => null),
    hudForLaunch: (code) => deps.hudForLaunch(code).catch(() => null),
  };

  function stopWaitTicking(): void {
    stopWaitTicker?.();
    stopWaitTicker = null;
  }

  function stopInGameTicking(): void {
    stopInGameTicker?.();
    stopInGameTicker = null;
  }

  function startInGameTicking(): void {
    stopInGameTicking();
    stopInGameTicker = deps.clock.every(
      deps.timings.tickerMs,
      () => void refreshMatchInGameOverlay(),
    );
    void refreshMatchInGameOverlay();
  }

  const findEntry = (code: string) => deps.manifest().find((entry) => entry.code === code) ?? null;

  const title = () => matchTitle(match.settings, deps.manifest(), (key) => t(key));

  async function closeOverlays(): Promise<void> {
    try {
      await deps.overlays.close();
    } catch (error) {
      log('close_match_overlays failed', { error: errorToText(error) });
    }
  }

  function setPresence(activity: DiscordActivity): void {
    deps.setDiscordActivity(activity).catch(() => undefined);
  }

  function presenceInMatch(code: string, details: string | null): void {
    setPresence({
      state: t('boot.discord.onlineMatch'),
      details,
      smallImage: 'default',
      largeImage: code,
    });
  }

  // ---- RAM snapshots

  // The snapshots of the current launch's VPX; with none running there are none to hear.
  async function startRamdumpListener(): Promise<void> {
    const launch = launcher.current();
    if (launch === null) return;
    await launch.run(async () => {
      await launch.listen('ramdump', 'VPX_RAMDUMP', (payload) => {
        const item = parseRamdumpPayload(payload);
        if (item === null) return;
        highestSeq = Math.max(highestSeq, item.seq);
        queue.enqueue(item);
      });
      log('RAMDUMP listener started');
    });
  }

  async function openScoreSession(): Promise<void> {
    const matchId = match.matchId;
    if (matchId === null || rom === null || score.matchScoreToken !== null) return;
    const now = deps.clock.now();
    if (now - lastScoreSessionStart < deps.timings.scoreSessionThrottleMs) return;
    lastScoreSessionStart = now;
    try {
      await score.startMatchGame(matchId, rom);
      await startRamdumpListener();
      log('Match game RPC started');
    } catch (error) {
      log('startMatchGame failed', { error: errorToText(error) });
      void deps.notifyError(errorToText(error));
    }
  }

  // ---- overlays

  function queueWaitOverlay(): Promise<void> {
    waitChain = waitChain.then(updateWaitOverlay).catch(() => undefined);
    return waitChain;
  }

  // Seconds before the game starts once every player is game-ready; null while one is not.
  function startDelay(allReady: boolean): number | null {
    if (allReady) allGameReadySince ??= deps.clock.now();
    else allGameReadySince = null;
    if (allGameReadySince === null) return null;
    const waited = Math.floor((deps.clock.now() - allGameReadySince) / 1000);
    return Math.max(0, deps.timings.gameReadyGraceSec - waited);
  }

  async function closeWaitOverlay(): Promise<void> {
    stopWaitTicking();
    waitOverlayShown = false;
    try {
      await deps.overlays.close();
    } catch (error) {
      log('match wait overlay close failed', { error: errorToText(error) });
    }
  }

  function waitOverlayLines(allReady: boolean, delay: number | null): [string, string] {
    const ownUserId = score.nakamaUserId;
    const status = gameStartStatus({
      allGameReady: allReady,
      startDelay: delay,
      ownTableLoading: gameReadySent.value
        ? isLaunchingVpx.value
        : isLaunchingVpx.value || (!allReady && ownUserId !== null),
      gameReadySecondsLeft:
        match.gameReadySecondsLeft ?? match.lastSnapshot?.game_ready_seconds_left ?? null,
    });
    const body = waitOverlayBody({
      matchId: match.matchId,
      tableName,
      players: match.players,
      hostId: match.hostId,
      ownUserId,
      translate: (key, values) => t(key, values ?? {}),
    });
    return [t(status.key, status.values ?? {}), body];
  }

  async function updateWaitOverlay(): Promise<void> {
    if (match.phase !== 'STARTING' || vpxExited.value) return;
    const allReady = match.allGameReady;
    const delay = startDelay(allReady);
    if (allReady && delay === 0) {
      await closeWaitOverlay();
      return;
    }
    const [line2, line3] = waitOverlayLines(allReady, delay);
    try {
      if (!waitOverlayShown) {
        waitOverlayShown = true;
        await deps.overlays.showWait(title(), line2, line3);
      } else {
        await deps.overlays.updateWait(title(), line2, line3);
      }
    } catch (error) {
      waitOverlayShown = false;
      log('match wait overlay update failed', { error: errorToText(error) });
    }
  }

  async function refreshMatchInGameOverlay(): Promise<void> {
    if (match.phase === null || !inGamePhases.has(match.phase) || vpxExited.value) return;
    const seconds = secondsLeft(match.inGameEndsAtUnix, match.durationSecondsLeft);
    const remaining = remainingText(seconds);
    const line2 = t(remaining.key, remaining.values ?? {});
    const line3 = rankingBlock(match.ranking, score.nakamaUserId, (key) => t(key));
    try {
      if (!inGameOverlayShown) {
        inGameOverlayShown = true;
        await deps.overlays.showInGame(title(), line2, line3, isUrgent(seconds));
      } else {
        await deps.overlays.updateInGame(title(), line2, line3, isUrgent(seconds));
      }
    } catch (error) {
      inGameOverlayShown = false;
      log('match ingame overlay update failed', { error: errorToText(error) });
    }
  }

  // ---- START_MATCH

  const nonBlank = (value: unknown): string | null =>
    typeof value === 'string' && value !== '' ? value : null;

  // The table and ROM of the match game, or the notice that says why there is none.
  async function matchGameOf(
    payload: StartMatchPayload,
  ): Promise<
    { code: string; rom: string; entry: InstalledTable; nvramPath: string | null } | string
  > {
    const code = nonBlank(payload.table_code) ?? tableCode;
    if (code === null) return t('errors.online.tableCodeMissing');
    let settings;
    try {
      settings = await deps.fetchPlaySettings(code);
    } catch (error) {
      log('getSoloPlaySettings failed', { error: errorToText(error) });
      return t('errors.online.tableSettingsFailed');
    }
    const entry = findEntry(code);
    if (settings.rom === null || entry === null) return t('errors.online.tableNotFound');
    const gameRom = nonBlank(payload.rom_code) ?? settings.rom;
    return { code, rom: gameRom, entry, nvramPath: settings.nvramPath };
  }

  const unwinding = (): boolean => cleanupsRunning > 0 || (handlingStart && startDropped);

  function takeHeldStart(): void {
    const held = heldStart;
    if (held === null || unwinding()) return;
    heldStart = null;
    if (match.startMatchPending === held && match.phase === 'STARTING') void handleStart(held);
  }

  async function handleStart(payload: StartMatchPayload): Promise<void> {
    if (isInPlay.value || isLaunchingVpx.value || handlingStart) {
      if (unwinding()) heldStart = payload;
      return;
    }
    handlingStart = true;
    // The launch begins with the START: a cleanup during the table's settings ends it there.
    const current = launcher.begin();
    try {
      const game = await current.step(matchGameOf(payload));
      if (typeof game === 'string') {
        void current.end();
        void deps.notifyError(game);
        return;
      }
      rom = game.rom;
      nvramPath = game.nvramPath;
      tableCode = game.code;
      tableName = game.entry.name;
      allGameReadySince = null;
      deps.setLastPlayed(game.code).catch(() => undefined);
      await launch(true, current);
    } catch (error) {
      if (!isOvertaken(error)) throw error;
      log('Launch dropped, the play was cleaned up meanwhile', { restart: false });
    } finally {
      handlingStart = false;
      startDropped = false;
      takeHeldStart();
    }
  }

  // ---- launch

  async function launch(fresh: boolean, current: Launch = launcher.begin()): Promise<void> {
    let end: LaunchStop | null;
    try {
      end = await launchSteps(current, fresh);
    } catch (error) {
      if (!isOvertaken(error)) throw error;
      log('Launch dropped, the play was cleaned up meanwhile', { restart: !fresh });
      return;
    }
    if (end === null) return;
    // No VPX of this launch runs: none of its listeners has anything to hear.
    void current.end();
    void deps.notifyError(end.notice);
    await giveUp(fresh, end.reason);
  }

  // A first launch that cannot go on cleans the play up; a restart leaves the player where
  // a restart is offered again.
  async function giveUp(fresh: boolean, reason: string | null): Promise<void> {
    if (fresh) {
      if (reason !== null) await cleanupPlay(reason);
    } else {
      isLaunchingVpx.value = false;
      vpxExited.value = true;
    }
  }

  // Every wait goes through the launch's guard: a cleanup meanwhile ends it there.
  async function launchSteps(launch: Launch, fresh: boolean): Promise<LaunchStop | null> {
    const code = tableCode;
    const romCode = rom;
    if (code === null || romCode === null)
      return failed(t('errors.online.vpxSessionUnknown'), null);
    const entry = findEntry(code);
    if (entry === null) return failed(t('errors.online.gameNotInstalled'), 'game_missing');
    const folders = await readFolders(launch, stepDeps);
    if (!hasPlayFolders(folders))
      return failed(t('errors.online.vpxDirsNotConfigured'), 'vpx_dirs');
    const table = { entry, settings: { rom: romCode, nvramPath } };
    const refused = await checkPlayFiles(launch, stepDeps, table, folders, log);
    if (refused !== null) return failed(refused.text, 'file_checksum_failed');
    enterLaunching(fresh);
    const file = tableFile(entry.files);
    if (file === undefined) return failed(t('errors.online.vpxFileNotFound'), 'no_vpx_file');
    const base = folders.base;
    if (!base) return failed(t('errors.online.vpxDirsNotConfigured'), 'vpx_dirs');
    await listenForVpx(launch, {
      ready: onVpxReady,
      gameInfo: (payload) => void onGameInfo(payload),
      ended: () => void onVpxEnded(),
    });
    presenceInMatch(code, tableName);
    const options = await launchOptions(launch, stepDeps, entry, folders.vpm, log);
    const args = launchArgs(table, file.filename, { ...folders, base }, options, {
      gameName: tableName ?? code,
      line3: null,
      skipInitial: true,
    });
    try {
      await launch.start(args);
    } catch (error) {
      if (isOvertaken(error)) throw error;
      isLaunchingVpx.value = false;
      return failed(errorToText(error), 'vpx_start_failed');
    }
    log('VPX start invoked', { rom: args.romCode, restart: !fresh });
    return null;
  }

  function enterLaunching(fresh: boolean): void {
    isLaunchingVpx.value = true;
    isInPlay.value = false;
    deps.vpxInPlay.value = false;
    vpxExited.value = false;
    inGameOverlayShown = false;
    if (fresh) gameReadySent.value = false;
  }

  // In game, the in-game overlay's clock ticks again with VPX back.
  function onVpxReady(): void {
    isLaunchingVpx.value = false;
    isInPlay.value = true;
    deps.vpxInPlay.value = true;
    vpxExited.value = false;
    if (score.matchScoreToken !== null) void startRamdumpListener();
    if (match.phase !== null && inGamePhases.has(match.phase)) startInGameTicking();
  }

  // ---- VPX events

  async function onGameInfo(payload: unknown): Promise<void> {
    if (typeof payload !== 'string' || payload === '') {
      await cleanupPlay('invalid_gameinfo');
      return;
    }
    if (rom !== null && gameInfoRom(payload) !== rom) {
      void deps.notifyError(t('errors.online.romIncompatible'));
      await cleanupPlay('rom_mismatch');
      return;
    }
    if (!gameReadySent.value && match.matchId !== null) {
      gameReadySent.value = true;
      try {
        await match.sendGameReady();
        log('GAME_READY sent');
      } catch (error) {
        log('GAME_READY failed', { error: errorToText(error) });
      }
      void queueWaitOverlay();
    }
  }

  // VPX is gone: its launch ends, none of its events will come, and neither overlay shows.
  function leaveVpx(): void {
    void launcher.end();
    stopInGameTicking();
    isInPlay.value = false;
    deps.vpxInPlay.value = false;
    isLaunchingVpx.value = false;
    inGameOverlayShown = false;
  }

  async function onVpxEnded(): Promise<void> {
    if (stopRequested) {
      stopRequested = false;
      leaveVpx();
      vpxExited.value = false;
      await closeOverlays();
      log('VPX stopped for match end');
      return;
    }
    if (match.phase !== null && matchPlayPhases.has(match.phase) && tableCode !== null) {
      leaveVpx();
      stopWaitTicking();
      waitOverlayShown = false;
      vpxExited.value = true;
      await closeOverlays();
      log('VPX exited during match — restart available');
      presenceInMatch(tableCode, tableName ?? 'Match');
      return;
    }
    await cleanupPlay('vpx_ended');
    setPresence(homeActivity());
  }

  async function restartVpx(): Promise<void> {
    if (match.phase === null || !inGamePhases.has(match.phase)) return;
    if (!vpxExited.value || isInPlay.value || isLaunchingVpx.value) return;
    // One launch at a time: a second click meanwhile finds it launching.
    isLaunchingVpx.value = true;
    try {
      await launch(false);
    } catch (error) {
      isLaunchingVpx.value = false;
      vpxExited.value = true;
      throw error;
    }
  }

  // ---- end of the clock

  const vpxRunning = () => isInPlay.value || deps.vpxInPlay.value || isLaunchingVpx.value;

  async function stopVpxForEnd(): Promise<void> {
    const launch = launcher.current();
    if (isLaunchingVpx.value && launch !== null) {
      // A VPX still starting is stopped with its launch, which goes no further.
      await launch.end();
      leaveVpx();
      log('VPX stopped for match end');
      return;
    }
    stopRequested = true;
    try {
      await deps.stopVpx();
      log('VPX stop requested for match end');
    } catch (error) {
      stopRequested = false;
      log('stop_vpx_play failed', { error: errorToText(error) });
    }
  }

  // The snapshots up to the end of the clock go up, within the drain's bound, before VPX
  // stops and the end is acknowledged.
  async function handleWaitForEnd(): Promise<void> {
    if (endHandled) return;
    endHandled = true;
    const matchId = match.matchId;
    finalCutoff = highestSeq + 1;
    deps.finalFlush.value = true;
    queue.kick();
    try {
      await Promise.race([queue.waitForIdle(), deps.clock.sleep(deps.timings.finalDrainMs)]);
      if (vpxRunning()) await stopVpxForEnd();
      await match.sendEndAck();
      if (matchId !== null) await score.endMatchGame(matchId);
    } catch (error) {
      log('handleWaitForEnd failed', { error: errorToText(error) });
    } finally {
      deps.finalFlush.value = false;
      finalCutoff = null;
      deps.clearRamdumpSession().catch(() => undefined);
    }
  }

  // ---- cleanup

  function resetSession(): void {
    allGameReadySince = null;
    highestSeq = 0;
    finalCutoff = null;
    queue.reset();
    deps.finalFlush.value = false;
    deps.vpxInPlay.value = false;
    isInPlay.value = false;
    isLaunchingVpx.value = false;
    vpxExited.value = false;
    gameReadySent.value = false;
    rom = null;
    nvramPath = null;
    tableCode = null;
    tableName = null;
    endHandled = false;
    stopRequested = false;
    waitOverlayShown = false;
    inGameOverlayShown = false;
    lastScoreSessionStart = 0;
    scoreLossWarned = false;
  }

  // The launch's end stops a VPX it started, also one still starting.
  async function cleanupPlay(reason: string): Promise<void> {
    if (handlingStart) startDropped = true;
    cleanupsRunning += 1;
    try {
      await launcher.end();
      stopWaitTicking();
      stopInGameTicking();
      deps.clearRamdumpSession().catch(() => undefined);
      resetSession();
      await closeOverlays();
      score.resetMatchScoreState();
      log('Play session cleaned', { reason });
    } finally {
      cleanupsRunning -= 1;
      takeHeldStart();
    }
  }

  // ---- the match's phases

  function onPhase(phase: string | null, previous: string | null): void {
    if (phase === previous) return;
    if (phase === 'STARTING') {
      stopWaitTicking();
      stopWaitTicker = deps.clock.every(deps.timings.tickerMs, () => void queueWaitOverlay());
      void queueWaitOverlay();
    } else if (previous === 'STARTING') {
      stopWaitTicking();
      waitOverlayShown = false;
      allGameReadySince = null;
    }
    if (phase === 'IN_GAME') {
      void closeOverlays();
      void openScoreSession();
      startInGameTicking();
    }
  }

  function onGameStartCancelled(reason: string | null): void {
    if (reason === null) return;
    match.lastGameStartCancelReason = null;
    void deps.notifyError(t(gameStartCancelKey(reason)));
    void cleanupPlay(`game_start_cancelled_${reason}`);
  }

  function onClock(phase: string | null, waiting: boolean): void {
    if (phase === 'LOBBY' || phase === 'COUNTDOWN') {
      // A launch counts from its START on, before VPX is asked to start.
      if (isInPlay.value || isLaunchingVpx.value || launcher.current() !== null)
        void cleanupPlay(phase === 'LOBBY' ? 'phase_lobby' : 'phase_countdown');
    } else if (phase === 'WAIT_FOR_END' || waiting) {
      if (inGameOverlayShown) void refreshMatchInGameOverlay();
      void handleWaitForEnd();
    } else if (phase === 'RESULT') {
      void cleanupPlay('result');
    }
  }

  function watchMatch(): void {
    watch(
      () => [match.startMatchPending, match.phase] as const,
      ([pending, phase]) => {
        if (pending !== null && phase === 'STARTING') void handleStart(pending);
      },
    );
    watch(() => match.phase, onPhase);
    watch(
      () => ({
        players: match.players,
        timer: match.gameReadySecondsLeft,
        allReady: match.allGameReady,
        sent: gameReadySent.value,
        launching: isLaunchingVpx.value,
      }),
      () => {
        if (match.phase === 'STARTING') void queueWaitOverlay();
      },
      { deep: true },
    );
    watch(() => match.lastGameStartCancelReason, onGameStartCancelled);
    watch(
      () => [match.phase, score.matchScoreToken] as const,
      ([phase, token]) => {
        if (phase === 'IN_GAME' && token === null && rom !== null && match.matchId !== null)
          void openScoreSession();
      },
    );
    watch(
      () => match.ranking,
      () => {
        if (inGameOverlayShown) void refreshMatchInGameOverlay();
      },
      { deep: true },
    );
    watch(
      () => [match.phase, match.inGameEndsAtUnix, match.waitForEnd] as const,
      ([phase, , waiting]) => {
        onClock(phase, waiting);
      },
    );
  }

  const scope = effectScope(true);
  scope.run(() => {
    watchMatch();
    onScopeDispose(() => {
      stopWaitTicking();
      stopInGameTicking();
      void launcher.end();
    });
  });

  return {
    isInPlay,
    isLaunchingVpx,
    vpxExited,
    restartVpx,
    cleanupPlay,
    refreshMatchInGameOverlay,
    // Ends the watching of the match, the tickers and the launch with its listeners.
    dispose: () => {
      scope.stop();
    },
  };
}
