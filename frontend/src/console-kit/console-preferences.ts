import { defineStore } from 'pinia';
import { ref } from 'vue';
import { setSoundsEnabled } from '../ui/sounds';
import { getStartConfig, setConfig } from '../app-state/app-config';

export const useConsolePreferences = defineStore('consolePreferences', () => {
  const sounds = ref(true);
  const reducedMotion = ref(false);
  const ready = ref(false);

  async function init(): Promise<void> {
    // Stored values come from a file the user may have edited.
    const [storedSounds, storedMotion]: unknown[] = await Promise.all([
      getStartConfig('consoleSounds'),
      getStartConfig('consoleReducedMotion'),
    ]);
    sounds.value = storedSounds !== false;
    reducedMotion.value = storedMotion === true;
    setSoundsEnabled(sounds.value);
    ready.value = true;
  }

  async function setSounds(value: boolean): Promise<void> {
    sounds.value = value;
    setSoundsEnabled(value);
    await setConfig('consoleSounds', value);
  }

  async function setReducedMotion(value: boolean): Promise<void> {
    reducedMotion.value = value;
    await setConfig('consoleReducedMotion', value);
  }

  return { sounds, reducedMotion, ready, init, setSounds, setReducedMotion };
});
