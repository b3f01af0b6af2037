// Whether the console interface is on, and whether it is suspended for a desktop-only
// screen. The console interface's own behaviour (display mode, input) builds on this.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { getConfig, setConfig } from './app-config';

export const useConsoleMode = defineStore('consoleMode', () => {
  const enabled = ref(false);
  const suspended = ref(false);
  const ready = ref(false);
  const isEffectivelyActive = computed(() => enabled.value && !suspended.value);

  async function init(): Promise<void> {
    const stored: unknown = await getConfig('consoleMode');
    enabled.value = stored === true;
    ready.value = true;
  }

  async function setEnabled(value: boolean): Promise<void> {
    enabled.value = value;
    await setConfig('consoleMode', value);
  }

  function suspend(): void {
    suspended.value = true;
  }

  function resume(): void {
    suspended.value = false;
  }

  return { enabled, suspended, ready, isEffectivelyActive, init, setEnabled, suspend, resume };
});
