// What other features use of the install feature.
export {
  emitInstallEvent,
  gameIdText,
  onInstallEvent,
  type InstallBusEvent,
} from './install-bus';
export { downloadFile, percentOf } from './download';
export {
  filesExclusiveToTable,
  nvramCacheFileName,
  playSettingsNvramPath,
  safeFileName,
  tableEmulator,
  tableFile,
} from './local-files';
export { runInstallPipeline, type InstallState } from './install-pipeline';
export {
  installGame,
  installQueue,
  requestAwaitedInstall,
  useInstallSession,
} from './game-install';
export { useInstallStateText } from './install-state-text';
export { resetNvram, type NvramResetRequest, type PlayLog } from './nvram-reset';
export { fetchColorDmd } from './color-dmd';
export {
  getColorChoice,
  getPosition,
  launchFor,
  resetPosition,
  setColorChoice,
  setPosition,
} from './dmd-positions';
export { default as GameInstallDialog } from './GameInstallDialog.vue';
export {
  installWaitMs,
  sortCatalogTables,
  useTableInstallPrompt,
  type CatalogueTable,
  type PromptAnswer,
} from './table-install-prompt';
export { default as TableInstallPrompt } from './TableInstallPrompt.vue';
export { useTableUninstall } from './table-uninstall';
