// Plays the online match in VPX: starts VPX on the match's table at START_MATCH, reports
// the game ready, shows the match overlays, uploads the RAM snapshots of the match score
// session, flushes them when the clock ends and stops VPX; offers a restart when VPX
// exits during the match. One controller for the page.
import { effectScope, onScopeDispose, ref, watch, type EffectScope } from 'vue';
import { fetchSoloPlaySettings } from '../api/solo-play-settings';
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import { tableEmulator } from '../app-state/installation-manifest';
import { getConfig } from '../app-state/app-config';
import { nativeCommands } from '../native/commands';
import { onNativeEvent, onceNativeEvent } from '../native/events';
import type { Unlisten } from '../native/bridge';
import {
  createRamdumpUploadQueue,
  isFatalUploadError,
  parseRamdumpPayload,
  useNakamaState,
  type RamdumpUploadQueue,
} from '../online';
import { useInputBlock } from '../gamepad';
import { holdMotionWhile, restMotionWhile } from '../ui/motion';
import { useCabinetLayout } from '../app-state/cabinet-layout';
import { useAppLogs } from '../app-state/app-logs';
import { useAppState } from '../app-state/app-state';
import { installSeam } from './install-seam';
import {
  gameStartCancelKey,
  gameStartStatus,
  isUrgent,
  matchTitle,
  remainingText,
  secondsLeft,
} from './match-texts';
import { matchFinalFlush, matchVpxInPlay, useOnlineMatchStore } from './online-match-store';
import { rankingBlock, waitOverlayBody } from './overlay-text';
import type { StartMatchPayload } from './snapshot';

export const onlinePlayTimings = {
  gameReadyGraceSec: 5,
  tickerMs: 1000,
  scoreSessionThrottleMs: 2000,
  finalDrainMs: 5000,
};
const defaultTimings = { ...onlinePlayTimings };

export function configureOnlinePlayTimings(part: Partial<typeof onlinePlayTimings>): void {
  Object.assign(onlinePlayTimings, part);
}

const isInPlay = ref(false);
const isLaunchingVpx = ref(false);
const vpxExited = ref(false);
const gameReadySent = ref(false);

interface Controller {
  scope: EffectScope;
  restartVpx: () => Promise<void>;
  cleanupPlay: (reason: string) => Promise<void>;
  refreshMatchInGameOverlay: () => Promise<void>;
}

let controller: Controller | null = null;

const inGamePhases = new Set(['IN_GAME', 'WAIT_FOR_END']);
const matchPlayPhases = new Set(['STARTING', 'IN_GAME', 'WAIT_FOR_END']);
const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function createController(): Controller {
  const store = useOnlineMatchStore();
  const nakama = useNakamaState();
  const appState = useAppState();
  const appLogs = useAppLogs();
  const cabinet = useCabinetLayout();
  const log = (message: string, data?: Record<string, unknown>) => {
    appLogs.log('onlinePlay', data === undefined ? message : `${message} ${JSON.stringify(data)}`);
  };

  let rom: string | null = null;
  let nvramPath: string | null = null;
  let tableCode: string | null = null;
  let tableName: string | null = null;
  let handlingStart = false;
  let endHandled = false;
  let stopRequested = false;
  let waitOverlayShown = false;
  let inGameOverlayShown = false;
  let allGameReadySince: number | null = null;
  let lastScoreSessionStart = 0;
  let scoreLossWarned = false;
  let highestSeq = 0;
  let finalCutoff: number | null = null;
  const listeners: Record<'ready' | 'gameInfo' | 'ended' | 'ramdump', Unlisten | null> = {
    ready: null,
    gameInfo: null,
    ended: null,
    ramdump: null,
  };
  let ramdumpRegistering: Promise<void> | null = null;
  // Raised when every listener is dropped; a registration of an older one lets go.
  let listenerGeneration = 0;
  let waitTicker: ReturnType<typeof setInterval> | null = null;
  let inGameTicker: ReturnType<typeof setInterval> | null = null;
  let waitChain: Promise<void> = Promise.resolve();

  const queue: RamdumpUploadQueue = createRamdumpUploadQueue({
    canAccept: (item) =>
      store.canSubmitScores ||
      (matchFinalFlush.value && finalCutoff !== null && item.seq <= finalCutoff),
    canProcess: () =>
      nakama.matchScoreToken !== null &&
      (matchFinalFlush.value || (matchVpxInPlay.value && store.canSubmitScores)),
    currentEpoch: () => nakama.ramdumpEpoch,
    upload: async (item) => {
      await nakama.sendMatchScore(item.dump, {
        seq: item.seq,
        ...(item.signature ? { signature: item.signature } : {}),
      });
      void refreshMatchInGameOverlay();
    },
    onUploadFailed: (error) => {
      log('RAMDUMP upload failed', { error: errorToText(error) });
      if (isFatalUploadError(error) && !scoreLossWarned) {
        scoreLossWarned = true;
        void notifyError(t('errors.online.scoreSessionLost'));
      }
    },
  });

  function drop(name: keyof typeof listeners): void {
    const unlisten = listeners[name];
    listeners[name] = null;
    if (unlisten !== null) unlisten();
  }

  function dropAll(): void {
    for (const name of Object.keys(listeners) as (keyof typeof listeners)[]) drop(name);
    listenerGeneration += 1;
    ramdumpRegistering = null;
  }

  function stopWaitTicker(): void {
    if (waitTicker !== null) clearInterval(waitTicker);
    waitTicker = null;
  }

  function stopInGameTicker(): void {
    if (inGameTicker !== null) clearInterval(inGameTicker);
    inGameTicker = null;
  }

  const findEntry = (code: string) =>
    appState.installationManifest.find((entry) => entry.code === code) ?? null;

  const title = () => matchTitle(store.settings, appState.installationManifest, (key) => t(key));

  async function closeOverlays(): Promise<void> {
    try {
      await nativeCommands.closeMatchOverlays();
    } catch (error) {
      log('close_match_overlays failed', { error: errorToText(error) });
    }
  }

  function setPresence(activity: Parameters<typeof nativeCommands.setDiscordActivity>[0]): void {
    nativeCommands.setDiscordActivity(activity).catch(() => undefined);
  }

  function presenceHome(): void {
    setPresence({
      state: 'Tavrix',
      details: t('boot.discord.homeScreen'),
      smallImage: 'default',
      largeImage: 'default',
    });
  }

  // ---- RAM snapshots

  function startRamdumpListener(): Promise<void> {
    ramdumpRegistering ??= (async () => {
      drop('ramdump');
      const mine = listenerGeneration;
      const unlisten = await onNativeEvent('VPX_RAMDUMP', (payload) => {
        const item = parseRamdumpPayload(payload);
        if (item === null) return;
        highestSeq = Math.max(highestSeq, item.seq);
        queue.enqueue(item);
      });
      if (mine !== listenerGeneration) {
        // Dropped while registering.
        unlisten();
        return;
      }
      listeners.ramdump = unlisten;
      log('RAMDUMP listener started');
    })().finally(() => {
      ramdumpRegistering = null;
    });
    return ramdumpRegistering;
  }

  async function openScoreSession(): Promise<void> {
    const matchId = store.matchId;
    if (matchId === null || rom === null || nakama.matchScoreToken !== null) return;
    const now = Date.now();
    if (now - lastScoreSessionStart < onlinePlayTimings.scoreSessionThrottleMs) return;
    lastScoreSessionStart = now;
    try {
      await nakama.startMatchGame(matchId, rom);
      await startRamdumpListener();
      log('Match game RPC started');
    } catch (error) {
      log('startMatchGame failed', { error: errorToText(error) });
      void notifyError(errorToText(error));
    }
  }

  // ---- overlays

  function queueWaitOverlay(): Promise<void> {
    waitChain = waitChain.then(updateWaitOverlay).catch(() => undefined);
    return waitChain;
  }

  async function updateWaitOverlay(): Promise<void> {
    if (store.phase !== 'STARTING' || vpxExited.value) return;
    const allReady = store.allGameReady;
    if (allReady) allGameReadySince ??= Date.now();
    else allGameReadySince = null;
    const startDelay =
      allGameReadySince === null
        ? null
        : Math.max(
            0,
            onlinePlayTimings.gameReadyGraceSec -
              Math.floor((Date.now() - allGameReadySince) / 1000),
          );
    if (allReady && startDelay === 0) {
      stopWaitTicker();
      waitOverlayShown = false;
      try {
        await nativeCommands.closeMatchOverlays();
      } catch (error) {
        log('match wait overlay close failed', { error: errorToText(error) });
      }
      return;
    }
    const ownUserId = nakama.nakamaUserId;
    const status = gameStartStatus({
      allGameReady: allReady,
      startDelay,
      ownTableLoading: gameReadySent.value
        ? isLaunchingVpx.value
        : isLaunchingVpx.value || (!allReady && ownUserId !== null),
      gameReadySecondsLeft:
        store.gameReadySecondsLeft ?? store.lastSnapshot?.game_ready_seconds_left ?? null,
    });
    const line3 = waitOverlayBody({
      matchId: store.matchId,
      tableName,
      players: store.players,
      hostId: store.hostId,
      ownUserId,
      translate: (key, values) => t(key, values ?? {}),
    });
    const line2 = t(status.key, status.values ?? {});
    try {
      if (!waitOverlayShown) {
        waitOverlayShown = true;
        await nativeCommands.showMatchWaitOverlay(title(), line2, line3);
      } else {
        await nativeCommands.updateMatchWaitOverlay(title(), line2, line3);
      }
    } catch (error) {
      waitOverlayShown = false;
      log('match wait overlay update failed', { error: errorToText(error) });
    }
  }

  async function refreshMatchInGameOverlay(): Promise<void> {
    if (store.phase === null || !inGamePhases.has(store.phase) || vpxExited.value) return;
    const seconds = secondsLeft(store.inGameEndsAtUnix, store.durationSecondsLeft);
    const remaining = remainingText(seconds);
    const line2 = t(remaining.key, remaining.values ?? {});
    const line3 = rankingBlock(store.ranking, nakama.nakamaUserId, (key) => t(key));
    try {
      if (!inGameOverlayShown) {
        inGameOverlayShown = true;
        await nativeCommands.showMatchIngameOverlay(title(), line2, line3, isUrgent(seconds));
      } else {
        await nativeCommands.updateMatchIngameOverlay(title(), line2, line3, isUrgent(seconds));
      }
    } catch (error) {
      inGameOverlayShown = false;
      log('match ingame overlay update failed', { error: errorToText(error) });
    }
  }

  // ---- launch

  async function handleStart(payload: StartMatchPayload): Promise<void> {
    if (isInPlay.value || isLaunchingVpx.value || handlingStart) return;
    handlingStart = true;
    try {
      const code =
        typeof payload.table_code === 'string' && payload.table_code !== ''
          ? payload.table_code
          : tableCode;
      if (code === null) {
        void notifyError(t('errors.online.tableCodeMissing'));
        return;
      }
      let settings;
      try {
        settings = await fetchSoloPlaySettings(code);
      } catch (error) {
        log('getSoloPlaySettings failed', { error: errorToText(error) });
        void notifyError(t('errors.online.tableSettingsFailed'));
        return;
      }
      const entry = findEntry(code);
      if (settings.rom === null || entry === null) {
        void notifyError(t('errors.online.tableNotFound'));
        return;
      }
      rom =
        typeof payload.rom_code === 'string' && payload.rom_code !== ''
          ? payload.rom_code
          : settings.rom;
      nvramPath = settings.nvramPath;
      tableCode = code;
      tableName = entry.name;
      allGameReadySince = null;
      appState.setLastPlayedTableCode(code).catch(() => undefined);
      await launch(true);
    } finally {
      handlingStart = false;
    }
  }

  // A listener registered by a launch that a cleanup overtook goes at once.
  function keepListener(name: keyof typeof listeners, mine: number, unlisten: Unlisten): boolean {
    if (mine !== listenerGeneration) {
      unlisten();
      return false;
    }
    drop(name);
    listeners[name] = unlisten;
    return true;
  }

  async function launch(fresh: boolean): Promise<void> {
    const mine = listenerGeneration;
    const current = () => mine === listenerGeneration;
    const code = tableCode;
    const romCode = rom;
    // A restart that cannot go on leaves the player where a restart is offered again.
    const giveUp = async (reason: string | null) => {
      if (fresh) {
        if (reason !== null) await cleanupPlay(reason);
      } else {
        isLaunchingVpx.value = false;
        vpxExited.value = true;
      }
    };
    if (code === null || romCode === null) {
      void notifyError(t('errors.online.vpxSessionUnknown'));
      await giveUp(null);
      return;
    }
    const entry = findEntry(code);
    if (entry === null) {
      void notifyError(t('errors.online.gameNotInstalled'));
      await giveUp('game_missing');
      return;
    }
    const [tablesDir, romsDir, vpmDir, baseDir] = await Promise.all([
      getConfig('vpx_tables_dir'),
      getConfig('vpx_roms_dir'),
      getConfig('vpx_vpm_dir'),
      getConfig('vpx_base_dir'),
    ]);
    // After every wait: a cleanup meanwhile ends this launch, and its outcome is no one's.
    if (!current()) return;
    if (!tablesDir || !romsDir) {
      void notifyError(t('errors.online.vpxDirsNotConfigured'));
      await giveUp('vpx_dirs');
      return;
    }
    const emulator = tableEmulator(entry.files);
    const filesJson = JSON.stringify(entry.files);
    const resetPossible = emulator === 'vpinmame' ? Boolean(vpmDir) : Boolean(baseDir);
    const nvram = resetPossible
      ? installSeam.resetNvram({
          gameCode: code,
          version: entry.version,
          rom: romCode,
          vpmDir: vpmDir ?? null,
          emulator,
          vpxExecutable: baseDir ?? null,
          nvramPath,
          log,
        })
      : Promise.resolve();
    // Its outcome only counts once the files are verified.
    nvram.catch(() => undefined);
    try {
      await nativeCommands.verifyTablePlayFilesCommand(
        filesJson,
        romCode,
        tablesDir,
        romsDir,
        baseDir ?? null,
      );
      await nvram;
    } catch (error) {
      if (!current()) return;
      void notifyError(errorToText(error));
      await giveUp('file_checksum_failed');
      return;
    }
    if (!current()) return;
    isLaunchingVpx.value = true;
    isInPlay.value = false;
    matchVpxInPlay.value = false;
    vpxExited.value = false;
    inGameOverlayShown = false;
    if (fresh) gameReadySent.value = false;
    const tableFile = entry.files.find((f) => f.software === 'VPX' && f.subset === 'tables');
    if (tableFile === undefined || !baseDir) {
      void notifyError(
        t(
          tableFile === undefined
            ? 'errors.online.vpxFileNotFound'
            : 'errors.online.vpxDirsNotConfigured',
        ),
      );
      await giveUp(tableFile === undefined ? 'no_vpx_file' : 'vpx_dirs');
      return;
    }
    drop('ready');
    drop('gameInfo');
    drop('ended');
    const registered =
      keepListener(
        'ready',
        mine,
        await onNativeEvent('VPX_READY', () => {
          isLaunchingVpx.value = false;
          isInPlay.value = true;
          matchVpxInPlay.value = true;
          vpxExited.value = false;
          drop('ready');
          if (nakama.matchScoreToken !== null) void startRamdumpListener();
          if (inGameTicker !== null) void refreshMatchInGameOverlay();
        }),
      ) &&
      keepListener(
        'gameInfo',
        mine,
        await onceNativeEvent('VPX_GAMEINFO', (payload) => {
          listeners.gameInfo = null;
          void onGameInfo(payload);
        }),
      ) &&
      keepListener(
        'ended',
        mine,
        await onceNativeEvent('VPX_SOLO_ENDED', () => {
          listeners.ended = null;
          void onVpxEnded();
        }),
      );
    // The play was cleaned up meanwhile: this launch goes no further.
    if (!registered) return;
    setPresence({
      state: t('boot.discord.onlineMatch'),
      details: tableName,
      smallImage: 'default',
      largeImage: code,
    });
    const dmd = await installSeam.dmdLaunchFor(entry, vpmDir ?? null, log).catch(() => null);
    if (!current()) return;
    const hud = await cabinet.hudForLaunch(code).catch(() => null);
    if (!current()) return;
    try {
      await nativeCommands.startSoloGame(
        romCode,
        tableFile.filename,
        tablesDir,
        romsDir,
        baseDir,
        filesJson,
        tableName ?? code,
        null,
        true,
        { vpxVpmDir: dmd?.vpxVpmDir ?? null, dmd: dmd?.dmd ?? null },
        hud,
      );
      log('VPX start invoked', { rom: romCode, restart: !fresh });
    } catch (error) {
      if (!current()) return;
      void notifyError(errorToText(error));
      isLaunchingVpx.value = false;
      // No VPX, so none of its events will come.
      drop('ready');
      drop('gameInfo');
      drop('ended');
      if (fresh) await cleanupPlay('vpx_start_failed');
      else vpxExited.value = true;
    }
  }

  async function onGameInfo(payload: unknown): Promise<void> {
    if (typeof payload !== 'string' || payload === '') {
      await cleanupPlay('invalid_gameinfo');
      return;
    }
    const line = payload.split('\n')[2] ?? '';
    const equals = line.indexOf('=');
    const running = equals < 0 ? '' : line.slice(equals + 1).trim();
    if (rom !== null && running !== rom) {
      void notifyError(t('errors.online.romIncompatible'));
      await cleanupPlay('rom_mismatch');
      return;
    }
    if (!gameReadySent.value && store.matchId !== null) {
      gameReadySent.value = true;
      try {
        await store.sendGameReady();
        log('GAME_READY sent');
      } catch (error) {
        log('GAME_READY failed', { error: errorToText(error) });
      }
      void queueWaitOverlay();
    }
  }

  async function onVpxEnded(): Promise<void> {
    if (stopRequested) {
      stopRequested = false;
      listenerGeneration += 1;
      drop('ramdump');
      drop('ready');
      stopInGameTicker();
      isInPlay.value = false;
      matchVpxInPlay.value = false;
      isLaunchingVpx.value = false;
      vpxExited.value = false;
      inGameOverlayShown = false;
      await closeOverlays();
      log('VPX stopped for match end');
      return;
    }
    if (store.phase !== null && matchPlayPhases.has(store.phase) && tableCode !== null) {
      listenerGeneration += 1;
      drop('ramdump');
      drop('ready');
      stopWaitTicker();
      stopInGameTicker();
      isInPlay.value = false;
      matchVpxInPlay.value = false;
      isLaunchingVpx.value = false;
      waitOverlayShown = false;
      inGameOverlayShown = false;
      vpxExited.value = true;
      await closeOverlays();
      log('VPX exited during match — restart available');
      setPresence({
        state: t('boot.discord.onlineMatch'),
        details: tableName ?? 'Match',
        smallImage: 'default',
        largeImage: tableCode,
      });
      return;
    }
    await cleanupPlay('vpx_ended');
    presenceHome();
  }

  async function restartVpx(): Promise<void> {
    if (store.phase === null || !inGamePhases.has(store.phase)) return;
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

  async function handleWaitForEnd(): Promise<void> {
    if (endHandled) return;
    endHandled = true;
    const matchId = store.matchId;
    finalCutoff = highestSeq + 1;
    matchFinalFlush.value = true;
    queue.kick();
    try {
      await Promise.race([queue.waitForIdle(), pause(onlinePlayTimings.finalDrainMs)]);
      if (isInPlay.value || matchVpxInPlay.value || isLaunchingVpx.value) {
        stopRequested = true;
        try {
          await nativeCommands.stopVpxPlay();
          log('VPX stop requested for match end');
        } catch (error) {
          stopRequested = false;
          log('stop_vpx_play failed', { error: errorToText(error) });
        }
      }
      await store.sendEndAck();
      if (matchId !== null) await nakama.endMatchGame(matchId);
    } catch (error) {
      log('handleWaitForEnd failed', { error: errorToText(error) });
    } finally {
      matchFinalFlush.value = false;
      finalCutoff = null;
      nativeCommands.clearRamdumpSession().catch(() => undefined);
    }
  }

  // ---- cleanup

  async function cleanupPlay(reason: string): Promise<void> {
    if (isInPlay.value || matchVpxInPlay.value || isLaunchingVpx.value) {
      try {
        await nativeCommands.stopVpxPlay();
      } catch (error) {
        log('stop_vpx_play during cleanup failed', { error: errorToText(error) });
      }
    }
    dropAll();
    stopWaitTicker();
    stopInGameTicker();
    allGameReadySince = null;
    highestSeq = 0;
    finalCutoff = null;
    nativeCommands.clearRamdumpSession().catch(() => undefined);
    queue.reset();
    matchFinalFlush.value = false;
    matchVpxInPlay.value = false;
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
    await closeOverlays();
    nakama.resetMatchScoreState();
    log('Play session cleaned', { reason });
  }

  // ---- watchers

  const scope = effectScope(true);
  scope.run(() => {
    // The console takes no input while a match game's VPX starts or runs: unbound pad buttons
    // would act on the lobby behind it.
    const gameRunning = (): boolean => isLaunchingVpx.value || isInPlay.value;
    onScopeDispose(useInputBlock().blockWhile(gameRunning));
    // The page draws no frames while VPX runs; while it starts, only decoration rests.
    onScopeDispose(holdMotionWhile(() => isInPlay.value));
    onScopeDispose(restMotionWhile(() => isLaunchingVpx.value));
    watch(
      () => [store.startMatchPending, store.phase] as const,
      ([pending, phase]) => {
        if (pending !== null && phase === 'STARTING') void handleStart(pending);
      },
    );

    watch(
      () => store.phase,
      (phase, previous) => {
        if (phase === previous) return;
        if (phase === 'STARTING') {
          stopWaitTicker();
          waitTicker = setInterval(() => void queueWaitOverlay(), onlinePlayTimings.tickerMs);
          void queueWaitOverlay();
        } else if (previous === 'STARTING') {
          stopWaitTicker();
          waitOverlayShown = false;
          allGameReadySince = null;
        }
        if (phase === 'IN_GAME') {
          void closeOverlays();
          void openScoreSession();
          stopInGameTicker();
          inGameTicker = setInterval(
            () => void refreshMatchInGameOverlay(),
            onlinePlayTimings.tickerMs,
          );
          void refreshMatchInGameOverlay();
        }
      },
    );

    watch(
      () => ({
        players: store.players,
        timer: store.gameReadySecondsLeft,
        allReady: store.allGameReady,
        sent: gameReadySent.value,
        launching: isLaunchingVpx.value,
      }),
      () => {
        if (store.phase === 'STARTING') void queueWaitOverlay();
      },
      { deep: true },
    );

    watch(
      () => store.lastGameStartCancelReason,
      (reason) => {
        if (reason === null) return;
        store.lastGameStartCancelReason = null;
        void notifyError(t(gameStartCancelKey(reason)));
        void cleanupPlay(`game_start_cancelled_${reason}`);
      },
    );

    watch(
      () => [store.phase, nakama.matchScoreToken] as const,
      ([phase, token]) => {
        if (phase === 'IN_GAME' && token === null && rom !== null && store.matchId !== null)
          void openScoreSession();
      },
    );

    watch(
      () => store.ranking,
      () => {
        if (inGameOverlayShown) void refreshMatchInGameOverlay();
      },
      { deep: true },
    );

    watch(
      () => [store.phase, store.inGameEndsAtUnix, store.waitForEnd] as const,
      ([phase, , waiting]) => {
        if (phase === 'LOBBY' || phase === 'COUNTDOWN') {
          if (isInPlay.value || isLaunchingVpx.value)
            void cleanupPlay(phase === 'LOBBY' ? 'phase_lobby' : 'phase_countdown');
        } else if (phase === 'WAIT_FOR_END' || waiting) {
          if (inGameOverlayShown) void refreshMatchInGameOverlay();
          void handleWaitForEnd();
        } else if (phase === 'RESULT') {
          void cleanupPlay('result');
        }
      },
    );
  });

  return { scope, restartVpx, cleanupPlay, refreshMatchInGameOverlay };
}

export function useOnlinePlay() {
  controller ??= createController();
  const { restartVpx, cleanupPlay, refreshMatchInGameOverlay } = controller;
  return {
    isInPlay,
    isLaunchingVpx,
    vpxExited,
    restartVpx,
    cleanupPlay,
    refreshMatchInGameOverlay,
  };
}

// For tests: a fresh page.
export function resetOnlinePlayForTests(): void {
  controller?.scope.stop();
  controller = null;
  isInPlay.value = false;
  isLaunchingVpx.value = false;
  vpxExited.value = false;
  gameReadySent.value = false;
  matchVpxInPlay.value = false;
  matchFinalFlush.value = false;
  Object.assign(onlinePlayTimings, defaultTimings);
}
