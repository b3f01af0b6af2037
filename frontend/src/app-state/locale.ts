import { defineStore } from 'pinia';
import { ref } from 'vue';
import { applyDocumentLanguage, setI18nLocale, type AppLocale } from '../i18n';
import { getStartConfig, setConfig } from './app-config';

function applyLocale(locale: AppLocale): void {
  setI18nLocale(locale);
  applyDocumentLanguage(locale);
}

export const useLocale = defineStore('locale', () => {
  const locale = ref<AppLocale>('fr');
  const ready = ref(false);

  async function init(): Promise<void> {
    const stored = await getStartConfig('locale');
    locale.value = stored === 'en' ? 'en' : 'fr';
    applyLocale(locale.value);
    ready.value = true;
  }

  async function setLocale(next: AppLocale): Promise<void> {
    locale.value = next;
    applyLocale(next);
    await setConfig('locale', next);
  }

  return { locale, ready, init, setLocale };
});
