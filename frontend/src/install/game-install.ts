// The page's one install queue and the store of the install dialog.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { emitInstallEvent, gameIdText, onInstallEvent } from './install-bus';
import { runInstallPipeline } from './install-pipeline';
import { createInstallQueue } from './install-queue';

export const installQueue = createInstallQueue({
  run: (gameId, callbacks) => runInstallPipeline(gameId, callbacks),
  emit: emitInstallEvent,
  warn: (...args) => {
    console.warn(...args);
  },
});

// The installs a flow waits on (a match or a tournament that goes on once the table is there).
const awaitedGames = ref<string[]>([]);

// Asks the install dialog for the game on behalf of a flow that goes on after it: the dialog
// then hands back to that flow rather than offering to play the table alone.
export function requestAwaitedInstall(gameId: string): void {
  if (!awaitedGames.value.includes(gameId)) awaitedGames.value = [...awaitedGames.value, gameId];
  emitInstallEvent('gameInstallRequested', gameId);
}

export const useInstallSession = defineStore('installSession', () => {
  const open = ref(false);
  const requested = ref<string | null>(null);
  const gameId = computed(() => installQueue.running.value ?? requested.value);
  const state = computed(() => installQueue.state.value);
  const progress = computed(() => installQueue.progress.value);
  const isSuccess = computed(
    () => installQueue.running.value === null && state.value === 'success',
  );
  const isFailed = computed(() => installQueue.running.value === null && installQueue.failed.value);
  const isProgressing = computed(
    () => progress.value !== null && !isSuccess.value && !isFailed.value,
  );
  const busy = computed(() => open.value && !isSuccess.value && !isFailed.value);
  const installedCode = computed(() => installQueue.installed.value?.packageCode ?? null);
  const isIdle = () => installQueue.running.value === null;
  const resumesFlow = computed(
    () => gameId.value !== null && awaitedGames.value.includes(gameId.value),
  );

  function resetState(): void {
    installQueue.state.value = 'initializing';
    installQueue.progress.value = null;
    installQueue.failed.value = false;
    installQueue.installed.value = null;
  }

  function start(id: string | number): Promise<boolean> {
    const text = gameIdText(id);
    if (isIdle()) resetState();
    if (installQueue.running.value === null) requested.value = text;
    open.value = true;
    return installQueue.installGame(text);
  }

  function close(): void {
    open.value = false;
    if (isIdle()) {
      const done = gameId.value;
      awaitedGames.value = awaitedGames.value.filter((id) => id !== done);
      requested.value = null;
      resetState();
    }
  }

  onInstallEvent('gameInstallRequested', (id) => {
    void start(id);
  });

  return {
    open,
    gameId,
    busy,
    installedCode,
    state,
    progress,
    isProgressing,
    isSuccess,
    isFailed,
    resumesFlow,
    start,
    close,
  };
});
