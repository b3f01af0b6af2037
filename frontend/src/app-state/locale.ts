import { defineStore } from 'pinia';
import { ref } from 'vue';
import { applyDocumentLanguage, loadCatalogue, setI18nLocale, type AppLocale } from '../i18n';
import { getStartConfig, setConfig } from './app-config';

export const useLocale = defineStore('locale', () => {
  const locale = ref<AppLocale>('fr');
  const ready = ref(false);

  // The page changes language once the new texts are in, so it never shows a key in their
  // place; a later choice made while they load wins.
  async function applyLocale(next: AppLocale): Promise<void> {
    await loadCatalogue(next);
    if (locale.value !== next) return;
    setI18nLocale(next);
    applyDocumentLanguage(next);
  }

  async function init(): Promise<void> {
    const stored = await getStartConfig('locale');
    locale.value = stored === 'en' ? 'en' : 'fr';
    await applyLocale(locale.value);
    ready.value = true;
  }

  async function setLocale(next: AppLocale): Promise<void> {
    locale.value = next;
    await applyLocale(next);
    if (locale.value === next) await setConfig('locale', next);
  }

  return { locale, ready, init, setLocale };
});
