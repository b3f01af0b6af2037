import { createI18n } from 'vue-i18n';
import { isolatedIfTurning } from '../lib/bidi';
import type fr from './fr';

export type AppLocale = 'fr' | 'en';

// Each language's texts come in when that language is first used: the page's start carries
// only the stored one's.
const noCatalogues: Partial<Record<AppLocale, typeof fr>> = {};

export const i18n = createI18n({
  legacy: false,
  locale: 'fr',
  fallbackLocale: 'fr',
  messages: noCatalogues,
  missingWarn: false,
  fallbackWarn: false,
});

const loading = new Map<AppLocale, Promise<void>>();

async function importCatalogue(locale: AppLocale): Promise<typeof fr> {
  return locale === 'en' ? (await import('./en')).default : (await import('./fr')).default;
}

export function loadCatalogue(locale: AppLocale): Promise<void> {
  let loaded = loading.get(locale);
  if (loaded === undefined) {
    loaded = importCatalogue(locale).then(
      (catalogue) => {
        i18n.global.setLocaleMessage(locale, catalogue);
      },
      // A failed load is tried again at the next use.
      (error: unknown) => {
        loading.delete(locale);
        throw error;
      },
    );
    loading.set(locale, loaded);
  }
  return loaded;
}

// Values put into the program's sentences are isolated here, once for every caller, so that a
// name's right-to-left letters or direction controls cannot turn the words around it. Numbers
// carry none.
function isolatedValue(value: unknown): unknown {
  return typeof value === 'string' ? isolatedIfTurning(value) : value;
}

function isolatedValues(argument: unknown): unknown {
  if (Array.isArray(argument)) return argument.map(isolatedValue);
  if (typeof argument !== 'object' || argument === null) return argument;
  return Object.fromEntries(
    Object.entries(argument).map(([name, value]) => [name, isolatedValue(value)]),
  );
}

const translate = i18n.global.t;
// Named or listed values come right after the key; what follows them (a plural count, an
// options object) holds no text of the sentence.
function isolatingTranslate(key: unknown, values?: unknown, ...rest: unknown[]): string {
  const call = translate as (...args: unknown[]) => string;
  if (values === undefined) return call(key);
  return call(key, isolatedValues(values), ...rest);
}
i18n.global.t = isolatingTranslate;

// The text of key in the current language, for code outside components.
export function t(key: string, params: Record<string, unknown> = {}): string {
  return i18n.global.t(key, params);
}

// "en" for English, "fr" for anything else.
export function currentLocaleCode(): AppLocale {
  return i18n.global.locale.value === 'en' ? 'en' : 'fr';
}

// Takes a language whose texts are loaded (loadCatalogue).
export function setI18nLocale(locale: AppLocale): void {
  i18n.global.locale.value = locale;
}

export function applyDocumentLanguage(locale: AppLocale): void {
  document.documentElement.setAttribute('lang', locale);
  document.body.setAttribute('lang', locale);
}
