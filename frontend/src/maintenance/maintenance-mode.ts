import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { api } from '../api/client';
import { t } from '../i18n';

export const maintenancePollMs = 30_000;

interface MaintenanceState {
  isMaintenanceActive: boolean;
  maintenanceMessage: string;
}

interface MaintenanceAnswer {
  enabled?: unknown;
  message?: unknown;
  data?: { enabled?: unknown; message?: unknown };
}

export const useMaintenanceMode = defineStore('maintenanceMode', () => {
  const isMaintenanceActive = ref(false);
  const maintenanceMessage = ref('');
  const isChecking = ref(false);
  const hasFetchedOnce = ref(false);
  let running: Promise<MaintenanceState> | null = null;
  let timer: ReturnType<typeof setInterval> | null = null;

  const displayMessage = computed(() => {
    const trimmed = maintenanceMessage.value.trim();
    return trimmed === '' ? t('maintenance.defaultMessage') : trimmed;
  });

  const state = (): MaintenanceState => ({
    isMaintenanceActive: isMaintenanceActive.value,
    maintenanceMessage: maintenanceMessage.value,
  });

  async function runCheck(): Promise<MaintenanceState> {
    isChecking.value = true;
    try {
      const answer = await api.call<MaintenanceAnswer | null>('v1.api.maintenance');
      // The service wraps payloads in `data`; a bare answer is read the same way.
      const payload = answer?.data ?? answer ?? {};
      isMaintenanceActive.value = payload.enabled === true;
      maintenanceMessage.value = typeof payload.message === 'string' ? payload.message : '';
      hasFetchedOnce.value = true;
      return state();
    } catch (error) {
      if (!hasFetchedOnce.value) throw error;
      return state();
    } finally {
      isChecking.value = false;
    }
  }

  // One request at a time: callers meanwhile share the running one.
  function checkMaintenance(): Promise<MaintenanceState> {
    running ??= runCheck().finally(() => {
      running = null;
    });
    return running;
  }

  function startPolling(): void {
    if (timer !== null) return;
    timer = setInterval(() => {
      checkMaintenance().catch(() => undefined);
    }, maintenancePollMs);
  }

  function stopPolling(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  async function waitUntilMaintenanceEnds(): Promise<void> {
    while (isMaintenanceActive.value) {
      await new Promise((resolve) => setTimeout(resolve, maintenancePollMs));
      await checkMaintenance().catch(() => undefined);
    }
  }

  return {
    isMaintenanceActive,
    maintenanceMessage,
    displayMessage,
    isChecking,
    hasFetchedOnce,
    checkMaintenance,
    startPolling,
    stopPolling,
    waitUntilMaintenanceEnds,
  };
});
