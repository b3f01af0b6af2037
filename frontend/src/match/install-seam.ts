// What the match flows use of the table installation feature: the install prompt, the NVRAM
// reset before a launch and the DMD launch settings. `match-install.ts` registers them for the
// session (from AppSessionHost); until then a table that is not installed is declined and a
// launch goes without them.
import { useAppState } from '../app-state/app-state';
import type { InstalledTable } from '../app-state/installation-manifest';
import type { DmdLaunchConfig } from '../native/types';
import type { NvramResetRequest, PlayLog } from '../install';

export type InstallPromptAnswer = 'already_installed' | 'declined' | 'installed';

export interface MatchInstallSeam {
  promptInstallTable: (
    code: string,
    options: { tableName?: string; respectDismiss?: boolean; descriptionKey?: string },
  ) => Promise<InstallPromptAnswer>;
  clearDismissedCodes: () => void;
  resetNvram: (request: NvramResetRequest) => Promise<void>;
  dmdLaunchFor: (
    entry: InstalledTable,
    vpmPath: string | null,
    log: PlayLog,
  ) => Promise<{ vpxVpmDir: string; dmd: DmdLaunchConfig } | null>;
}

function defaults(): MatchInstallSeam {
  return {
    promptInstallTable: (code) =>
      Promise.resolve(
        useAppState().installationManifest.some((t) => t.code === code)
          ? 'already_installed'
          : 'declined',
      ),
    clearDismissedCodes: () => undefined,
    resetNvram: () => Promise.resolve(),
    dmdLaunchFor: () => Promise.resolve(null),
  };
}

export const installSeam: MatchInstallSeam = defaults();

export function setMatchInstallSeam(part: Partial<MatchInstallSeam>): void {
  Object.assign(installSeam, part);
}

export function resetMatchInstallSeam(): void {
  Object.assign(installSeam, defaults());
}
