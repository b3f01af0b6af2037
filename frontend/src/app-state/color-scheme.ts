import { defineStore } from 'pinia';
import { ref } from 'vue';
import { getStartConfig, setConfig } from './app-config';
import { applyColorScheme, colorSchemeOf, type ColorScheme } from './presentation';

export type { ColorScheme } from './presentation';

export const useColorScheme = defineStore('colorScheme', () => {
  const scheme = ref<ColorScheme>('dark');
  const ready = ref(false);

  async function init(): Promise<void> {
    scheme.value = colorSchemeOf(await getStartConfig('colorScheme'));
    applyColorScheme(scheme.value);
    ready.value = true;
  }

  async function setScheme(next: ColorScheme): Promise<void> {
    scheme.value = next;
    applyColorScheme(next);
    await setConfig('colorScheme', next);
  }

  return { scheme, ready, init, setScheme };
});
