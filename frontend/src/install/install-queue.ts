// One install at a time for the whole page. A request for another game while one runs
// waits its turn; a request for a game already installing or waiting is refused without
// a failure event, so that whoever waits on that game keeps waiting for the real outcome.
import { ref, type Ref } from 'vue';
import { t } from '../i18n';
import type { PackageManifest } from '../native/types';
import { gameIdText, type InstallBusEvent } from './install-bus';
import type { InstallCallbacks } from './install-pipeline';

// A step of the install, or the text of its failure.
export type InstallStateText = string;

export interface InstallQueueDeps {
  run: (gameId: string, callbacks: InstallCallbacks) => Promise<PackageManifest>;
  emit: (event: InstallBusEvent, gameId: string) => void;
  warn: (...args: unknown[]) => void;
}

export interface InstallQueue {
  readonly running: Ref<string | null>;
  readonly waiting: Ref<string[]>;
  readonly state: Ref<InstallStateText>;
  readonly progress: Ref<number | null>;
  readonly failed: Ref<boolean>;
  readonly installed: Ref<PackageManifest | null>;
  installGame(gameId: string | number): Promise<boolean>;
  isQueued(gameId: string | number): boolean;
}

// A failure's text for the dialog: a text as is, an error's message, else the fallback.
export function installFailureText(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  const message = (error as { message?: unknown } | null)?.message;
  if (typeof message === 'string' && message !== '') return message;
  return t('dialogs.install.states.installFailed');
}

export function createInstallQueue(deps: InstallQueueDeps): InstallQueue {
  const running = ref<string | null>(null);
  const waiting = ref<string[]>([]);
  const state = ref<InstallStateText>('initializing');
  const progress = ref<number | null>(null);
  const failed = ref(false);
  const installed = ref<PackageManifest | null>(null);
  let chain: Promise<unknown> = Promise.resolve();

  const isQueued = (gameId: string | number) => {
    const id = gameIdText(gameId);
    return running.value === id || waiting.value.includes(id);
  };

  async function runOne(id: string): Promise<boolean> {
    waiting.value = waiting.value.filter((queued) => queued !== id);
    running.value = id;
    failed.value = false;
    installed.value = null;
    progress.value = null;
    state.value = 'fetchingInfo';
    try {
      const result = await deps.run(id, {
        onStateChange: (next) => {
          state.value = next;
        },
        onProgress: (percent) => {
          progress.value = percent;
        },
      });
      installed.value = result;
      state.value = 'success';
      deps.emit('gameInstallSucceeded', id);
      return true;
    } catch (error) {
      deps.warn('[install] install failed', error);
      failed.value = true;
      state.value = installFailureText(error);
      deps.emit('gameInstallFailed', id);
      return false;
    } finally {
      running.value = null;
    }
  }

  function installGame(gameId: string | number): Promise<boolean> {
    const id = gameIdText(gameId);
    if (id === '') {
      deps.emit('gameInstallFailed', id);
      return Promise.resolve(false);
    }
    if (isQueued(id)) {
      deps.warn('[install] already installing or waiting', id);
      return Promise.resolve(false);
    }
    waiting.value = [...waiting.value, id];
    const turn = chain.then(() => runOne(id));
    chain = turn.catch(() => false);
    return turn;
  }

  return { running, waiting, state, progress, failed, installed, installGame, isQueued };
}
