// The boot sequence: up to date, service reachable and not in maintenance, first run and
// sign-in, the VPX installation, the framework version, the installed tables.
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import type { Update } from '../native/updater';
import type { UserProfile } from '../app-state/app-state';
import type { FrameworkUpdateResult, FrameworkUpdateStep } from './framework-update';
import type { InstallationCheck } from './installation-check';

type BootErrorCode =
  | 'SERVER_UNREACHABLE'
  | 'FIRST_RUN'
  | 'NOT_LOGGED_IN'
  | 'FRAMEWORK_NOT_SETUP'
  | 'VPINMAME_NOT_FOUND';

export class BootError extends Error {
  constructor(
    readonly code: BootErrorCode,
    readonly bootCause: unknown = null,
  ) {
    super(code);
    this.name = 'BootError';
  }
}

const splashMs = 1000;
export const updateCheckTimeoutMs = 10_000;

export interface BootDeps {
  checkUpdate(): Promise<Update | null>;
  relaunch(): Promise<void>;
  checkHealth(): Promise<unknown>;
  checkMaintenance(): Promise<{ isMaintenanceActive: boolean }>;
  maintenanceMessage(): string;
  waitUntilMaintenanceEnds(): Promise<void>;
  isFirstRun(): Promise<boolean>;
  fetchAccount(): Promise<UserProfile | null>;
  identify(uuid: string): void;
  // The account is known: what waits only for it (home's data) can start beside the checks.
  accountKnown(): void;
  checkInstallation(): Promise<InstallationCheck>;
  checkFrameworkUpdate(onStep: (step: FrameworkUpdateStep) => void): Promise<FrameworkUpdateResult>;
  notifyError(text: string): Promise<void>;
  loadInstalledTables(): Promise<void>;
  setBooted(): void;
  delay(ms: number): Promise<void>;
}

export type BootOutcome = 'booted' | 'restarting';

type Settled<T> = { ok: true; value: T } | { ok: false; error: unknown };

// Starts work at once and keeps its outcome, so that a failure is read when it is awaited.
function settle<T>(work: () => Promise<T>, fallbackError: string): Promise<Settled<T>> {
  return work().then(
    (value) => ({ ok: true as const, value }),
    (error: unknown) => ({
      ok: false as const,
      error: error === undefined || error === null ? new Error(fallbackError) : error,
    }),
  );
}

async function updateOffered(deps: BootDeps): Promise<Update | null> {
  try {
    return await deps.checkUpdate();
  } catch (error) {
    console.warn('[boot] update check failed, continuing', errorToText(error));
    return null;
  }
}

// A message is read when shown, so that it follows a change of language.
export type BootMessage = () => string;

// Installs an offered update; 'restarting' only when a restart runs the new version. A
// release the program cannot apply is staged once and the boot goes on with this version.
async function installUpdate(
  offered: Update,
  deps: BootDeps,
  setMessage: (message: BootMessage) => void,
): Promise<BootOutcome | null> {
  if (offered.version === offered.currentVersion) return null;
  if (!offered.appliesOnRestart && offered.staged) return null;
  setMessage(() => t('boot.updating'));
  try {
    await offered.downloadAndInstall();
  } catch (error) {
    // An update that cannot be installed leaves the running version in place.
    console.warn('[boot] update check failed, continuing', errorToText(error));
    return null;
  }
  if (!offered.appliesOnRestart) {
    console.warn(
      `[boot] update ${offered.version} staged; this build cannot apply it, continuing with ${offered.currentVersion}`,
    );
    return null;
  }
  setMessage(() => t('boot.restarting'));
  try {
    await deps.relaunch();
    return 'restarting';
  } catch (error) {
    console.warn('[boot] update check failed, continuing', errorToText(error));
    return null;
  }
}

export async function runBoot(
  deps: BootDeps,
  setMessage: (message: BootMessage) => void,
): Promise<BootOutcome> {
  const splash = deps.delay(splashMs);
  setMessage(() => t('boot.checkingPrerequisites'));

  const update = updateOffered(deps);
  const health = settle(() => deps.checkHealth(), 'health check failed');
  const maintenance = settle(() => deps.checkMaintenance(), 'maintenance check failed');
  const firstRun = settle(() => deps.isFirstRun(), 'first run check failed');

  setMessage(() => t('boot.checkingUpdates'));
  const offered = await update;
  if (offered !== null && (await installUpdate(offered, deps, setMessage)) === 'restarting') {
    return 'restarting';
  }

  setMessage(() => t('boot.checkingServer'));
  const healthOutcome = await health;
  if (!healthOutcome.ok) throw new BootError('SERVER_UNREACHABLE', healthOutcome.error);

  setMessage(() => t('boot.checkingMaintenance'));
  const maintenanceOutcome = await maintenance;
  if (!maintenanceOutcome.ok) throw new BootError('SERVER_UNREACHABLE', maintenanceOutcome.error);
  if (maintenanceOutcome.value.isMaintenanceActive) {
    setMessage(() => deps.maintenanceMessage());
    await deps.waitUntilMaintenanceEnds();
  }

  setMessage(() => t('boot.checkingFirstRun'));
  const firstRunOutcome = await firstRun;
  if (!firstRunOutcome.ok) throw firstRunOutcome.error;
  if (firstRunOutcome.value) {
    deps.setBooted();
    throw new BootError('FIRST_RUN');
  }

  setMessage(() => t('boot.checkingAuth'));
  const installation = settle(() => deps.checkInstallation(), 'installation check failed');
  const profile = await deps.fetchAccount();
  if (profile === null) {
    deps.setBooted();
    throw new BootError('NOT_LOGGED_IN');
  }
  if (typeof profile.uuid === 'string') deps.identify(profile.uuid);
  deps.accountKnown();
  setMessage(() => t('boot.checkingFramework'));

  const installationOutcome = await installation;
  if (!installationOutcome.ok) throw installationOutcome.error;
  const check = installationOutcome.value;
  if (!check.is_valid) throw new BootError('FRAMEWORK_NOT_SETUP', check.error);
  if (check.vpinmameVersion === null) throw new BootError('VPINMAME_NOT_FOUND');

  try {
    await deps.checkFrameworkUpdate((step) => {
      const key = step === 'checking' ? 'boot.checkingFrameworkVersion' : 'boot.frameworkUpdating';
      setMessage(() => t(key));
    });
  } catch (error) {
    console.error('[boot] framework update failed', error);
    await deps.notifyError(t('boot.errors.frameworkUpdate', { cause: errorToText(error) }));
  }

  await deps.loadInstalledTables();
  await splash;
  deps.setBooted();
  return 'booted';
}
