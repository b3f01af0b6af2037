// Whether the console interface is on, how its window is presented, and whether it is
// suspended for a desktop-only screen (set-up, login).
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { getStartConfig, setConfig } from './app-config';
import { takeStartWindowCalls } from './first-show';
import { applyConsoleDocument, applyConsoleWindow, consolePresentationOf } from './presentation';

export type ConsoleDisplayMode = 'fullscreen' | 'windowed';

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
    applyConsoleDocument(on);
    windowChain = windowChain.then(() => applyConsoleWindow(on, mode));
    return windowChain;
  }

  // The stored mode on the page; presented settles once the window follows it.
  async function readStored(): Promise<{ presented: Promise<void> }> {
    const [storedActive, storedMode]: unknown[] = await Promise.all([
      getStartConfig('consoleMode'),
      getStartConfig('consoleDisplayMode'),
    ]);
    const stored = consolePresentationOf(storedActive, storedMode);
    active.value = stored.active;
    displayMode.value = stored.displayMode;
    introPending = active.value;
    // Where the first show presented the window so already, its calls are the ones awaited.
    const made = takeStartWindowCalls(stored);
    if (made !== null) windowChain = made;
    const presented = (made ?? applyPresentation()).then(() => {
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
