import { createI18n } from 'vue-i18n';
import en from './en';
import fr from './fr';

export type AppLocale = 'fr' | 'en';

export const messages = { fr, en };

export const i18n = createI18n({
  legacy: false,
  locale: 'fr',
  fallbackLocale: 'fr',
  messages,
  missingWarn: false,
  fallbackWarn: false,
});

// The text of key in the current language, for code outside components.
export function t(key: string, params: Record<string, unknown> = {}): string {
  return i18n.global.t(key, params);
}

// "en" for English, "fr" for anything else.
export function currentLocaleCode(): AppLocale {
  return i18n.global.locale.value === 'en' ? 'en' : 'fr';
}

export function setI18nLocale(locale: AppLocale): void {
  i18n.global.locale.value = locale;
}

export function applyDocumentLanguage(locale: AppLocale): void {
  document.documentElement.setAttribute('lang', locale);
  document.body.setAttribute('lang', locale);
}
