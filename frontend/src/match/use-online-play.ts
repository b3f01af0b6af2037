// The page's one match play controller, over the native commands, the match and game-server
// stores and the settings file.
import { defineStore, getActivePinia, storeToRefs } from 'pinia';
import { onScopeDispose } from 'vue';
import { fetchSoloPlaySettings, readVpxFolders, startVpxGame } from '../play';
import { notifyError } from '../i18n/notices';
import { nativeCommands } from '../native/commands';
import { onNativeEvent } from '../native/events';
import { useNakamaState } from '../online';
import { useInputBlock } from '../gamepad';
import { holdMotionWhile, restMotionWhile } from '../ui/motion';
import { useCabinetLayout } from '../app-state/cabinet-layout';
import { useAppLogs } from '../app-state/app-logs';
import { useAppState } from '../app-state/app-state';
import { installSeam } from './install-seam';
import { matchFinalFlush, matchVpxInPlay, useOnlineMatchStore } from './online-match-store';
import {
  createOnlinePlay,
  defaultOnlinePlayTimings,
  systemClock,
  type OnlinePlayDeps,
} from './online-play';

function shellOnlinePlayDeps(): OnlinePlayDeps {
  const appState = useAppState();
  const appLogs = useAppLogs();
  return {
    match: useOnlineMatchStore(),
    score: useNakamaState(),
    manifest: () => appState.installationManifest,
    setLastPlayed: (code) => appState.setLastPlayedTableCode(code),
    fetchPlaySettings: fetchSoloPlaySettings,
    folders: readVpxFolders,
    // The seam is filled in for the session after the controller may have been made.
    resetNvram: (request) => installSeam.resetNvram(request),
    verifyPlayFiles: (filesJson, rom, tables, roms, base) =>
      nativeCommands.verifyTablePlayFilesCommand(filesJson, rom, tables, roms, base),
    dmdLaunchFor: (entry, vpm, log) => installSeam.dmdLaunchFor(entry, vpm, log),
    hudForLaunch: (code) => useCabinetLayout().hudForLaunch(code),
    startVpx: startVpxGame,
    stopVpx: () => nativeCommands.stopVpxPlay(),
    clearRamdumpSession: () => nativeCommands.clearRamdumpSession(),
    overlays: {
      showWait: (title, line2, line3) => nativeCommands.showMatchWaitOverlay(title, line2, line3),
      updateWait: (title, line2, line3) =>
        nativeCommands.updateMatchWaitOverlay(title, line2, line3),
      showInGame: (title, line2, line3, urgent) =>
        nativeCommands.showMatchIngameOverlay(title, line2, line3, urgent),
      updateInGame: (title, line2, line3, urgent) =>
        nativeCommands.updateMatchIngameOverlay(title, line2, line3, urgent),
      close: () => nativeCommands.closeMatchOverlays(),
    },
    setDiscordActivity: (activity) => nativeCommands.setDiscordActivity(activity),
    listen: (event, handler) => onNativeEvent(event, handler),
    vpxInPlay: matchVpxInPlay,
    finalFlush: matchFinalFlush,
    notifyError,
    log: (line) => {
      appLogs.log('onlinePlay', line);
    },
    clock: systemClock,
    timings: { ...defaultOnlinePlayTimings },
  };
}

function defineOnlinePlayStore(makeDeps: () => OnlinePlayDeps) {
  return defineStore('onlinePlay', () => {
    const play = createOnlinePlay(makeDeps());
    onScopeDispose(play.dispose);
    // The console takes no input while a match game's VPX starts or runs: unbound pad buttons
    // would act on the lobby behind it.
    const gameRunning = (): boolean => play.isLaunchingVpx.value || play.isInPlay.value;
    onScopeDispose(useInputBlock().blockWhile(gameRunning));
    // The page draws no frames while VPX runs; while it starts, only decoration rests.
    onScopeDispose(holdMotionWhile(() => play.isInPlay.value));
    onScopeDispose(restMotionWhile(() => play.isLaunchingVpx.value));
    return {
      isInPlay: play.isInPlay,
      isLaunchingVpx: play.isLaunchingVpx,
      vpxExited: play.vpxExited,
      restartVpx: play.restartVpx,
      cleanupPlay: play.cleanupPlay,
      refreshMatchInGameOverlay: play.refreshMatchInGameOverlay,
    };
  });
}

const useOnlinePlayStore = defineOnlinePlayStore(shellOnlinePlayDeps);

function playOf(store: ReturnType<typeof useOnlinePlayStore>) {
  const { isInPlay, isLaunchingVpx, vpxExited } = storeToRefs(store);
  return {
    isInPlay,
    isLaunchingVpx,
    vpxExited,
    restartVpx: store.restartVpx,
    cleanupPlay: store.cleanupPlay,
    refreshMatchInGameOverlay: store.refreshMatchInGameOverlay,
  };
}

export function useOnlinePlay() {
  return playOf(useOnlinePlayStore());
}

// For tests: makes the page's controller with some of its dependencies replaced (a clock,
// shorter timings). It must come before the first useOnlinePlay() of the pinia, which then
// finds this one under the same store id.
export function startOnlinePlayForTests(part: Partial<OnlinePlayDeps>) {
  return playOf(defineOnlinePlayStore(() => ({ ...shellOnlinePlayDeps(), ...part }))());
}

// For tests: a fresh page.
export function resetOnlinePlayForTests(): void {
  const store = useOnlinePlayStore();
  store.$dispose();
  // A store made again in this pinia would take up the state of the disposed one.
  Reflect.deleteProperty(getActivePinia()?.state.value ?? {}, store.$id);
  matchVpxInPlay.value = false;
  matchFinalFlush.value = false;
}
