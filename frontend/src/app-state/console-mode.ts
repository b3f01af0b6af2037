// Whether the console interface is on, how its window is presented, and whether it is
// suspended for a desktop-only screen (set-up, login).
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { errorToText } from '../lib/error-utils';
import { setWindowDecorations, setWindowFullscreen } from '../native/window';
import { getStartConfig, setConfig } from './app-config';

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
      // Both are sent at once: the shell carries them out in this order, each even when the
      // other one fails, and the page waits for one round trip instead of two.
      await Promise.all([
        logWindowFailure(on, mode, () => setWindowFullscreen(on && mode === 'fullscreen')),
        logWindowFailure(on, mode, () => setWindowDecorations(on && mode === 'windowed')),
      ]);
    });
    return windowChain;
  }

  // The stored mode on the page; presented settles once the window follows it.
  async function readStored(): Promise<{ presented: Promise<void> }> {
    const [storedActive, storedMode]: unknown[] = await Promise.all([
      getStartConfig('consoleMode'),
      getStartConfig('consoleDisplayMode'),
    ]);
    active.value = storedActive === true;
    displayMode.value = typeof storedMode === 'string' ? storedMode : 'fullscreen';
    introPending = active.value;
    const presented = applyPresentation().then(() => {
      ready.value = true;
    });
    return { presented };
  }

  async function init(): Promise<void> {
    const { presented } = await readStored();
    await presented;
  }

  // For the page's start: done once the page has the stored mode and the window calls are
  // on their way. The shell carries calls out in the order they come, so the window is
  // presented before any later call (its show) takes effect.
  async function start(): Promise<void> {
    await readStored();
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
    start,
    setActive,
    setDisplayMode,
    suspend,
    resume,
    consumeIntro,
  };
});
