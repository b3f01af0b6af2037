// The install prompt the online and tournament flows open for a table that is not
// installed: one shared dialog, the tables the player turned down, and the wait for the
// install's outcome.
import { computed, ref, watch } from 'vue';
import { api } from '../api/client';
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import type { InstalledTable } from '../app-state/installation-manifest';
import { useAppState } from '../app-state/app-state';
import { requestAwaitedInstall } from './game-install';
import { gameIdText, onInstallEvent } from './install-bus';

type PromptAnswer = 'already_installed' | 'declined' | 'installed';

interface CatalogueTable {
  id?: string | number;
  code?: string;
  name?: string;
}

export const installWaitMs = { value: 600_000 };
const defaultDescriptionKey = 'nakama.tableInstall.description';

const promptOpen = ref(false);
const promptTableCode = ref<string | null>(null);
const promptTableName = ref<string | null>(null);
const promptDescriptionKey = ref(defaultDescriptionKey);
const installing = ref(false);
const dismissed = new Set<string>();
let pending: ((answer: PromptAnswer) => void) | null = null;
let catalogue: Promise<CatalogueTable[]> | null = null;

function catalogueTables(): Promise<CatalogueTable[]> {
  catalogue ??= api.call('v1.games.with_release').then(
    (answer) => {
      const data = (answer as { data?: unknown } | null)?.data ?? answer;
      return Array.isArray(data) ? (data as CatalogueTable[]) : [];
    },
    (error: unknown) => {
      catalogue = null;
      throw error;
    },
  );
  return catalogue;
}

const fold = (text: string) =>
  text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase();

export function sortCatalogTables<T extends { name?: string; code?: string }>(
  list: readonly T[],
): T[] {
  return [...list].sort((a, b) =>
    fold(a.name ?? a.code ?? '').localeCompare(fold(b.name ?? b.code ?? '')),
  );
}

function settle(answer: PromptAnswer): void {
  const resolve = pending;
  pending = null;
  resolve?.(answer);
}

export function useTableInstallPrompt() {
  const appState = useAppState();
  const manifest = () => appState.installationManifest;
  const checkInstalled = (code: string) => manifest().some((table) => table.code === code);

  function installedCatalogTables<T extends { code?: string; name?: string }>(list: readonly T[]) {
    return sortCatalogTables(list.filter((table) => table.code && checkInstalled(table.code)));
  }

  function tableDisplayName(code: string, list: readonly CatalogueTable[] = []): string {
    return (
      list.find((table) => table.code === code)?.name ??
      manifest().find((table: InstalledTable) => table.code === code)?.name ??
      code
    );
  }

  function promptInstallTable(
    code: string | null | undefined,
    options: { tableName?: string; respectDismiss?: boolean; descriptionKey?: string } = {},
  ): Promise<PromptAnswer> {
    if (!code || checkInstalled(code)) return Promise.resolve('already_installed');
    if (options.respectDismiss !== false && dismissed.has(code)) return Promise.resolve('declined');
    // A new prompt replaces the one still open.
    settle('declined');
    promptTableCode.value = code;
    promptTableName.value = options.tableName ?? code;
    promptDescriptionKey.value = options.descriptionKey ?? defaultDescriptionKey;
    promptOpen.value = true;
    return new Promise((resolve) => {
      pending = resolve;
    });
  }

  function closePrompt(): void {
    promptOpen.value = false;
    promptDescriptionKey.value = defaultDescriptionKey;
  }

  function dismissPrompt(): void {
    if (installing.value) return;
    if (promptTableCode.value !== null) dismissed.add(promptTableCode.value);
    closePrompt();
    settle('declined');
  }

  // True once the table is in the manifest; false on its failure event or the time limit.
  function waitForInstall(code: string, gameId: string): Promise<boolean> {
    return new Promise((resolve) => {
      const stops: (() => void)[] = [];
      const finish = (outcome: boolean) => {
        for (const stop of stops) stop();
        resolve(outcome);
      };
      const timer = setTimeout(() => {
        finish(false);
      }, installWaitMs.value);
      stops.push(() => {
        clearTimeout(timer);
      });
      stops.push(
        watch(
          () => checkInstalled(code),
          (installed) => {
            if (installed) finish(true);
          },
        ),
      );
      stops.push(
        onInstallEvent('gameInstallFailed', (id) => {
          if (id === gameId) finish(false);
        }),
      );
    });
  }

  async function acceptInstall(): Promise<void> {
    const code = promptTableCode.value;
    if (code === null || installing.value) return;
    let game: CatalogueTable | undefined;
    try {
      game = (await catalogueTables()).find((table) => table.code === code);
    } catch {
      game = undefined;
    }
    if (game?.id === undefined || gameIdText(game.id) === '') {
      await notifyError(t('nakama.tableInstall.gameNotFound'));
      dismissPrompt();
      return;
    }
    const gameId = gameIdText(game.id);
    installing.value = true;
    closePrompt();
    const waited = waitForInstall(code, gameId);
    requestAwaitedInstall(gameId);
    const installed = await waited;
    installing.value = false;
    if (installed) dismissed.delete(code);
    else dismissed.add(code);
    settle(installed ? 'installed' : 'declined');
  }

  return {
    promptOpen: computed(() => promptOpen.value),
    promptTableCode: computed(() => promptTableCode.value),
    promptTableName: computed(() => promptTableName.value),
    promptDescriptionKey: computed(() => promptDescriptionKey.value),
    installing: computed(() => installing.value),
    checkInstalled,
    sortCatalogTables,
    installedCatalogTables,
    tableDisplayName,
    promptInstallTable,
    dismissPrompt,
    acceptInstall,
    clearDismissedCodes: () => {
      dismissed.clear();
    },
  };
}

// For tests: a fresh page.
export function resetTableInstallPromptForTests(): void {
  settle('declined');
  promptOpen.value = false;
  promptTableCode.value = null;
  promptTableName.value = null;
  promptDescriptionKey.value = defaultDescriptionKey;
  installing.value = false;
  dismissed.clear();
  catalogue = null;
  installWaitMs.value = 600_000;
}
