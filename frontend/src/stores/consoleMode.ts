// Whether the console interface is on, and whether it is suspended for a desktop-only
// screen. The console interface's own behaviour (display mode, input) builds on this.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { getConfig, setConfig } from './app-config';

export const useConsoleMode = defineStore('consoleMode', () => {
  const enabled = ref(false);
  const displayMode = ref<'fullscreen' | 'windowed'>('fullscreen');
  const suspended = ref(false);
  const ready = ref(false);
  const isEffectivelyActive = computed(() => enabled.value && !suspended.value);

  async function init(): Promise<void> {
    const stored: unknown = await getConfig('consoleMode');
    enabled.value = stored === true;
    displayMode.value =
      (await getConfig('consoleDisplayMode')) === 'windowed' ? 'windowed' : 'fullscreen';
    ready.value = true;
  }

  async function setEnabled(value: boolean): Promise<void> {
    enabled.value = value;
    await setConfig('consoleMode', value);
  }

  async function setDisplayMode(value: 'fullscreen' | 'windowed'): Promise<void> {
    displayMode.value = value;
    await setConfig('consoleDisplayMode', value);
  }

  function suspend(): void {
    suspended.value = true;
  }

  function resume(): void {
    suspended.value = false;
  }

  return {
    enabled,
    displayMode,
    suspended,
    ready,
    isEffectivelyActive,
    init,
    setEnabled,
    setDisplayMode,
    suspend,
    resume,
  };
});
