import { defineStore } from 'pinia';
import { ref } from 'vue';
import { getStartConfig, setConfig } from './app-config';

export type ColorScheme = 'dark' | 'light';

function applyScheme(scheme: ColorScheme): void {
  const dark = scheme === 'dark';
  document.documentElement.classList.toggle('dark', dark);
  document.body.classList.toggle('dark', dark);
}

export const useColorScheme = defineStore('colorScheme', () => {
  const scheme = ref<ColorScheme>('dark');
  const ready = ref(false);

  async function init(): Promise<void> {
    const stored = await getStartConfig('colorScheme');
    scheme.value = stored === 'light' ? 'light' : 'dark';
    applyScheme(scheme.value);
    ready.value = true;
  }

  async function setScheme(next: ColorScheme): Promise<void> {
    scheme.value = next;
    applyScheme(next);
    await setConfig('colorScheme', next);
  }

  return { scheme, ready, init, setScheme };
});
