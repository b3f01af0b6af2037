// The boot composable over the real program: the updater, the service, the stores.
import { computed, shallowRef } from 'vue';
import { fetchAccount } from '../api/account';
import { identify } from '../api/analytics';
import { api } from '../api/client';
import { notifyError } from '../i18n/notices';
import { relaunch } from '../native/process';
import { check } from '../native/updater';
import { getConfig } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { useMaintenanceMode } from '../maintenance';
import {
  runBoot,
  updateCheckTimeoutMs,
  type BootDeps,
  type BootMessage,
  type BootOutcome,
} from './boot-sequence';
import { checkFrameworkUpdate } from './framework-update';
import { checkInstallation } from './installation-check';

function programBootDeps(accountKnown: () => void): BootDeps {
  const appState = useAppState();
  const maintenance = useMaintenanceMode();
  return {
    checkUpdate: () => check({ timeout: updateCheckTimeoutMs }),
    relaunch,
    checkHealth: () => api.call('v1.api.health'),
    checkMaintenance: () => maintenance.checkMaintenance(),
    maintenanceMessage: () => maintenance.displayMessage,
    waitUntilMaintenanceEnds: () => maintenance.waitUntilMaintenanceEnds(),
    // Only a stored false ends the first run.
    isFirstRun: async () => {
      const stored: unknown = await getConfig('isFirstRun');
      return stored !== false;
    },
    fetchAccount,
    identify,
    accountKnown,
    checkInstallation,
    checkFrameworkUpdate,
    notifyError,
    loadInstalledTables: async () => {
      await Promise.all([appState.loadInstallationManifest(), appState.loadLastPlayedTableCode()]);
    },
    setBooted: () => {
      appState.isBooted = true;
    },
    delay: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  };
}

// accountKnown: called once the boot has the signed-in account, its checks still running.
export function useBoot({
  accountKnown = () => undefined,
  deps = () => programBootDeps(accountKnown),
}: { accountKnown?: () => void; deps?: () => BootDeps } = {}) {
  const message = shallowRef<BootMessage>(() => '');
  const bootMessage = computed(() => message.value());
  function boot(): Promise<BootOutcome> {
    return runBoot(deps(), (next) => {
      message.value = next;
    });
  }
  return { boot, bootMessage };
}
