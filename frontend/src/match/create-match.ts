// The create-match dialog's form: reset on each opening, the installed online tables it
// offers, and the submission.
import { computed, reactive, ref, watch } from 'vue';
import type { Router } from 'vue-router';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import { useNakamaState } from '../online';
import { useAppState } from '../app-state/app-state';
import { createAndJoinMatch } from './lobby';
import type { TableName } from './match-texts';

export const matchDurations = [10, 20, 30] as const;
export const matchPlayerCounts = Array.from({ length: 15 }, (_, i) => i + 2);
export const defaultMaxPlayers = 4;
const minPlayers = 2;

// The durations offered, with the one a match already plays when it is none of them, so that
// the choice shows it.
export function durationChoices(current: number | undefined): number[] {
  const choices: number[] = [...matchDurations];
  if (
    current !== undefined &&
    Number.isInteger(current) &&
    current > 0 &&
    !choices.includes(current)
  )
    choices.push(current);
  return choices.sort((a, b) => a - b);
}

interface CreateMatchFields {
  gameName: string;
  tableCode: string;
  durationMinutes: number;
  maxPlayers: number;
  isPublic: boolean;
}

// Names compare without case or accents ("éclair" sits beside "Eclipse").
const byTableName = (a: TableName, b: TableName) =>
  a.name.localeCompare(b.name, undefined, { sensitivity: 'base' });

export function offeredTables(
  online: readonly TableName[],
  installed: ReadonlySet<string>,
): TableName[] {
  return online.filter((table) => installed.has(table.code)).sort(byTableName);
}

export function freshFields(tables: readonly TableName[]): CreateMatchFields {
  return {
    gameName: '',
    tableCode: tables[0]?.code ?? '',
    durationMinutes: matchDurations[0],
    maxPlayers: defaultMaxPlayers,
    isPublic: true,
  };
}

export function useCreateMatch(isOpen: () => boolean, router: Router) {
  const nakama = useNakamaState();
  const appState = useAppState();
  const onlineTables = ref<TableName[]>([]);
  const loading = ref(false);
  const busy = ref(false);
  const error = ref<string | null>(null);
  const form = reactive<CreateMatchFields>(freshFields([]));

  const installedCodes = computed(
    () => new Set(appState.installationManifest.map((entry) => entry.code)),
  );
  const tables = computed(() => offeredTables(onlineTables.value, installedCodes.value));

  function reset(): void {
    Object.assign(form, freshFields(tables.value));
    error.value = null;
  }

  async function loadTables(): Promise<void> {
    loading.value = true;
    try {
      onlineTables.value = nakama.isConnected ? await nakama.listTables() : [];
    } catch {
      onlineTables.value = [];
    } finally {
      loading.value = false;
    }
  }

  watch(
    isOpen,
    (open) => {
      if (!open) return;
      reset();
      void loadTables();
    },
    { immediate: true },
  );

  watch(tables, (list) => {
    if (!list.some((table) => table.code === form.tableCode)) form.tableCode = list[0]?.code ?? '';
  });

  async function submit(): Promise<boolean> {
    if (busy.value) return false;
    if (!installedCodes.value.has(form.tableCode)) {
      error.value = t('nakama.createMatchModal.noInstalledTables');
      return false;
    }
    busy.value = true;
    error.value = null;
    try {
      await createAndJoinMatch(
        {
          isPublic: form.isPublic,
          gameName: form.gameName,
          tableCode: form.tableCode,
          durationMinutes: form.durationMinutes,
          maxPlayers: Math.max(minPlayers, form.maxPlayers),
        },
        router,
      );
      return true;
    } catch (caught) {
      error.value = errorToText(caught);
      return false;
    } finally {
      busy.value = false;
    }
  }

  // Closing while a creation runs keeps the form as it is.
  function close(): boolean {
    if (busy.value) return false;
    reset();
    return true;
  }

  return { form, tables, loading, busy, error, submit, close };
}
