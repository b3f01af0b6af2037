// What other features use of the install feature.
export { emitInstallEvent, onInstallEvent } from './install-bus';
export { tableFile } from './local-files';
export { installQueue, requestAwaitedInstall, useInstallSession } from './game-install';
export { useInstallStateText } from './install-state-text';
export { resetNvram, type NvramResetRequest, type PlayLog } from './nvram-reset';
export {
  getColorChoice,
  getPosition,
  launchFor,
  resetPosition,
  setColorChoice,
  setPosition,
} from './dmd-positions';
export { default as GameInstallDialog } from './GameInstallDialog.vue';
export { useTableInstallPrompt } from './table-install-prompt';
export { default as TableInstallPrompt } from './TableInstallPrompt.vue';
export { useTableUninstall } from './table-uninstall';
