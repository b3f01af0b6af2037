// Hands the match flows the install feature's prompt, NVRAM reset and DMD launch settings.
import { launchFor, resetNvram, useTableInstallPrompt } from '../install';
import { setMatchInstallSeam } from './install-seam';

export function connectMatchInstall(): void {
  const prompt = useTableInstallPrompt();
  setMatchInstallSeam({
    promptInstallTable: (code, options) => prompt.promptInstallTable(code, options),
    clearDismissedCodes: prompt.clearDismissedCodes,
    resetNvram: (request) => resetNvram(request),
    dmdLaunchFor: launchFor,
  });
}
