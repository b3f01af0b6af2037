// What other features use of the play feature: the solo controller, the play settings, the
// GAMEINFO reader, what a VPX launch takes, the launch lifecycle with its shared steps and the
// HUD block.
export { fetchSoloPlaySettings } from '../api/solo-play-settings';
export { gameInfoRom } from './play-settings';
export { cutName } from './hud-block';
export { readVpxFolders, startVpxGame, type SoloLaunchArgs } from './vpx-launch';
export { homeActivity } from './home-activity';
export { createLauncher, isOvertaken, type Launch, type Listen } from './launch-lifecycle';
export {
  checkPlayFiles,
  hasPlayFolders,
  launchArgs,
  launchOptions,
  listenForVpx,
  readFolders,
  type LaunchStepDeps,
} from './launch-steps';
export { soloLogLine } from './solo-play';
export { useSoloPlay } from './use-solo-play';
export { default as SoloLaunchDialog } from './SoloLaunchDialog.vue';
export { useTournamentPlay } from './use-tournament-play';
export { useSoloTablePlay, type SoloPhase } from './use-solo-table-play';
