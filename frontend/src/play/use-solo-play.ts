// The page's one solo controller, over the native commands, the game-server store and the
// settings file.
import { defineStore } from 'pinia';
import { useInputBlock } from '../gamepad';
import { holdMotionWhile, restMotionWhile } from '../ui/motion';
import { notifyError } from '../i18n/notices';
import { info } from '../native/log';
import { nativeCommands } from '../native/commands';
import { onNativeEvent } from '../native/events';
import {
  addPresenceSources,
  formatLeaderboardScore,
  invalidateMyTableBest,
  useNakamaState,
} from '../online';
import { launchFor, resetNvram } from '../install';
import { useCabinetLayout } from '../app-state/cabinet-layout';
import { useAppState } from '../app-state/app-state';
import { fetchSoloPlaySettings } from '../api/solo-play-settings';
import { createSoloPlay, type SoloPlayDeps } from './solo-play';
import { readVpxFolders, startVpxGame } from './vpx-launch';

function shellDeps(): SoloPlayDeps {
  const appState = useAppState();
  const nakama = useNakamaState();
  return {
    manifest: () => appState.installationManifest,
    updateManifestEntry: (entry) => appState.addTableToInstallationManifest(entry),
    folders: readVpxFolders,
    fetchPlaySettings: fetchSoloPlaySettings,
    resetNvram: (request) => resetNvram(request),
    verifyPlayFiles: (filesJson, rom, tables, roms, base) =>
      nativeCommands.verifyTablePlayFilesCommand(filesJson, rom, tables, roms, base),
    dmdLaunchFor: (entry, vpm, log) => launchFor(entry, vpm, log),
    hudForLaunch: (code) => useCabinetLayout().hudForLaunch(code),
    startVpx: startVpxGame,
    stopVpx: () => nativeCommands.stopVpxPlay(),
    updateSoloOverlay: (title, name, line3) => nativeCommands.updateSoloOverlay(title, name, line3),
    clearRamdumpSession: () => nativeCommands.clearRamdumpSession(),
    setDiscordActivity: (activity) => nativeCommands.setDiscordActivity(activity),
    setLastPlayed: (code) => appState.setLastPlayedTableCode(code),
    listen: (event, handler) => onNativeEvent(event, handler),
    score: {
      startSoloGame: (rom, options) => nakama.startSoloGame(rom, options),
      sendSoloScore: (dump, options) => nakama.sendSoloScore(dump, options),
      endSoloGame: () => nakama.endSoloGame(),
      resetSoloState: () => {
        nakama.resetSoloState();
      },
      soloScoreToken: () => nakama.soloScoreToken,
      soloSessionId: () => nakama.soloSessionId,
      currentSequence: () => nakama.currentSoloSequence,
      ramdumpEpoch: () => nakama.ramdumpEpoch,
      activeTournamentId: () => nakama.activeTournamentId,
      userId: () => nakama.nakamaUserId,
      recordsAround: (id, owner, limit) =>
        nakama.getLeaderboardRecordsAroundOwnerById(id, owner, limit),
    },
    notifyError,
    formatScore: (score) => formatLeaderboardScore(score),
    onGameEnded: (code, userId) => {
      if (userId !== null) invalidateMyTableBest(userId, code);
    },
    log: (line) => {
      info(`[solo] ${line}`);
    },
    now: () => Date.now(),
  };
}

export const useSoloPlay = defineStore('soloPlay', () => {
  const controller = createSoloPlay(shellDeps());
  addPresenceSources(() => ({
    soloInPlay: controller.isInPlay.value,
    soloStarting: controller.isSessionStarting.value,
    soloTableCode: controller.currentTableCode.value,
  }));
  const gameRunning = (): boolean =>
    controller.isSessionStarting.value || controller.isInPlay.value;
  // The console takes no input while VPX starts or runs. The page draws no frames while it
  // runs; while it starts only decoration rests, and the launch's busy indicators move.
  useInputBlock().blockWhile(gameRunning);
  holdMotionWhile(() => controller.isInPlay.value);
  restMotionWhile(() => controller.isSessionStarting.value);
  return {
    isInPlay: controller.isInPlay,
    isSessionStarting: controller.isSessionStarting,
    currentTableCode: controller.currentTableCode,
    currentTableName: controller.currentTableName,
    currentTournamentId: controller.currentTournamentId,
    startGame: controller.startGame,
  };
});
