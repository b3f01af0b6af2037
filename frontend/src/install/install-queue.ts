// One install at a time for the whole page. A request for another game while one runs is
// refused with a failure event, so that whoever waits on it hears at once; a request for
// the game already installing is refused without one, so that whoever waits on that game
// keeps waiting for the real outcome.
import { ref, type Ref } from 'vue';
import { t } from '../i18n';
import type { PackageManifest } from '../native/types';
import { gameIdText, type InstallBusEvent } from './install-bus';
import type { InstallCallbacks } from './install-pipeline';

// A step of the install, or the text of its failure.
type InstallStateText = string;

interface InstallQueueDeps {
  run: (gameId: string, callbacks: InstallCallbacks) => Promise<PackageManifest>;
  emit: (event: InstallBusEvent, gameId: string) => void;
  warn: (...args: unknown[]) => void;
}

interface InstallQueue {
  readonly running: Ref<string | null>;
  readonly state: Ref<InstallStateText>;
  readonly progress: Ref<number | null>;
  readonly failed: Ref<boolean>;
  readonly installed: Ref<PackageManifest | null>;
  installGame(gameId: string | number): Promise<boolean>;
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
  const state = ref<InstallStateText>('initializing');
  const progress = ref<number | null>(null);
  const failed = ref(false);
  const installed = ref<PackageManifest | null>(null);

  async function runOne(id: string): Promise<boolean> {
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
        onNotice: (text) => {
          state.value = text;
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
    if (running.value === id) {
      deps.warn('[install] already installing', id);
      return Promise.resolve(false);
    }
    if (running.value !== null) {
      deps.warn('[install] another install is running, refused', id);
      deps.emit('gameInstallFailed', id);
      return Promise.resolve(false);
    }
    return runOne(id);
  }

  return { running, state, progress, failed, installed, installGame };
}
