import { defineStore } from 'pinia';
import { ref } from 'vue';
import {
  addTableToManifest,
  getConfig,
  normalizePersistedInstallationManifest,
  removeTableFromManifest,
  setConfig,
} from './app-config';
import type { InstalledTable } from './installation-manifest';

export interface UserProfile {
  id: number | string;
  uuid?: string;
  username?: string;
  initials?: string;
  email?: string;
  [key: string]: unknown;
}

export const useAppState = defineStore('appState', () => {
  const activeMenu = ref('main-home');
  const isBooted = ref(false);
  const userProfile = ref<UserProfile | null>(null);
  const installationManifest = ref<InstalledTable[]>([]);
  const lastPlayedTableCode = ref<string | null>(null);
  const lastPlayedAt = ref<string | null>(null);

  async function loadInstallationManifest(): Promise<void> {
    installationManifest.value = await normalizePersistedInstallationManifest();
  }

  async function loadLastPlayedTableCode(): Promise<void> {
    const [code, at] = await Promise.all([
      getConfig('lastPlayedTableCode'),
      getConfig('lastPlayedAt'),
    ]);
    lastPlayedTableCode.value = code;
    lastPlayedAt.value = at;
  }

  async function setLastPlayedTableCode(code: string | null): Promise<void> {
    const at = new Date().toISOString();
    lastPlayedTableCode.value = code;
    lastPlayedAt.value = at;
    await Promise.all([setConfig('lastPlayedTableCode', code), setConfig('lastPlayedAt', at)]);
  }

  async function addTableToInstallationManifest(entry: InstalledTable): Promise<void> {
    await addTableToManifest(entry);
    await loadInstallationManifest();
  }

  async function removeTableFromInstallationManifest(entry: InstalledTable): Promise<void> {
    await removeTableFromManifest(entry);
    await loadInstallationManifest();
  }

  return {
    activeMenu,
    isBooted,
    userProfile,
    installationManifest,
    lastPlayedTableCode,
    lastPlayedAt,
    loadInstallationManifest,
    loadLastPlayedTableCode,
    setLastPlayedTableCode,
    addTableToInstallationManifest,
    removeTableFromInstallationManifest,
  };
});
