// Whether the console interface is on, how its window is presented, and whether it is
// suspended for a desktop-only screen (set-up, login).
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { errorToText } from '../lib/error-utils';
import { setWindowDecorations, setWindowFullscreen } from '../native/window';
import { getConfig, setConfig } from './app-config';

export type ConsoleDisplayMode = 'fullscreen' | 'windowed';

async function logWindowFailure(
  on: boolean,
  mode: string,
  call: () => Promise<unknown>,
): Promise<void> {
  try {
    await call();
  } catch (error) {
    console.error(
      `[console-mode] applyConsoleModeFullscreen(${String(on)}, ${mode}) failed: ${errorToText(error)}`,
    );
  }
}

export const useConsoleMode = defineStore('consoleMode', () => {
  const active = ref(false);
  // Kept as stored: an unknown value means neither fullscreen nor decorations.
  const displayMode = ref<string>('fullscreen');
  const suspended = ref(false);
  const ready = ref(false);
  let introPending = false;
  // Window calls run one after another, so a quick on/off cannot finish out of order.
  let windowChain: Promise<void> = Promise.resolve();

  const effectiveActive = computed(() => active.value && !suspended.value);

  function applyPresentation(): Promise<void> {
    const on = effectiveActive.value;
    const mode = displayMode.value;
    document.documentElement.classList.toggle('console-mode', on);
    document.body.classList.toggle('console-mode', on);
    document.documentElement.style.colorScheme = on ? 'dark' : '';
    windowChain = windowChain.then(async () => {
      // Each call is made even when the other one failed.
      await logWindowFailure(on, mode, () => setWindowFullscreen(on && mode === 'fullscreen'));
      await logWindowFailure(on, mode, () => setWindowDecorations(on && mode === 'windowed'));
    });
    return windowChain;
  }

  async function init(): Promise<void> {
    const [storedActive, storedMode]: unknown[] = await Promise.all([
      getConfig('consoleMode'),
      getConfig('consoleDisplayMode'),
    ]);
    active.value = storedActive === true;
    displayMode.value = typeof storedMode === 'string' ? storedMode : 'fullscreen';
    introPending = active.value;
    await applyPresentation();
    ready.value = true;
  }

  async function setActive(on: boolean): Promise<void> {
    if (on && !active.value) introPending = true;
    active.value = on;
    suspended.value = false;
    const applied = applyPresentation();
    await setConfig('consoleMode', on);
    await applied;
  }

  async function setDisplayMode(mode: ConsoleDisplayMode): Promise<void> {
    displayMode.value = mode;
    const applied = applyPresentation();
    await setConfig('consoleDisplayMode', mode);
    await applied;
  }

  function suspend(): void {
    if (suspended.value) return;
    suspended.value = true;
    void applyPresentation();
  }

  function resume(): void {
    if (!suspended.value) return;
    suspended.value = false;
    void applyPresentation();
  }

  function consumeIntro(): boolean {
    const pending = introPending;
    introPending = false;
    return pending;
  }

  return {
    active,
    displayMode,
    suspended,
    ready,
    effectiveActive,
    init,
    setActive,
    setDisplayMode,
    suspend,
    resume,
    consumeIntro,
  };
});
