// The languages' texts as the page's start and a language change load them: each module is
// imported afresh, so no catalogue is in before the test asks for one.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h, nextTick } from 'vue';
import { mount } from '@vue/test-utils';
import { createFakeStoreShim } from '../test/fake-store-shim';

type Catalogue = { [key: string]: string | Catalogue };

function leaves(tree: Catalogue, prefix = ''): [string, string][] {
  return Object.entries(tree).flatMap(([key, value]) => {
    const path = prefix === '' ? key : `${prefix}.${key}`;
    return typeof value === 'string' ? [[path, value]] : leaves(value, path);
  });
}

// Keys whose texts hold no placeholder, so t() gives them back as they are written.
function plainLeaves(tree: Catalogue): [string, string][] {
  return leaves(tree).filter(([, text]) => !/[{}@|]/.test(text));
}

async function startWithStoredLocale(stored: Record<string, unknown>) {
  const shim = createFakeStoreShim(stored);
  vi.stubGlobal(
    '__TAVRIX__',
    Object.assign(shim, { startStore: { path: 'app.json', entries: stored } }),
  );
  vi.resetModules();
  const i18nModule = await import('./index');
  const { useLocale } = await import('../app-state/locale');
  setActivePinia(createPinia());
  const locale = useLocale();
  await locale.init();
  return { ...i18nModule, locale, shim };
}

function showTexts(i18n: Awaited<ReturnType<typeof startWithStoredLocale>>['i18n']) {
  const view = defineComponent({
    setup() {
      const { t } = i18n.global;
      return () =>
        h('p', [
          h('span', { class: 'close' }, t('common.close')),
          h('span', { class: 'home' }, t('pageTitle.home')),
        ]);
    },
  });
  return mount(view, { global: { plugins: [i18n] } });
}

beforeEach(() => {
  document.documentElement.removeAttribute('lang');
});

describe('the texts at start', () => {
  it('shows French for a French preference, with only the French texts loaded', async () => {
    const { i18n, t } = await startWithStoredLocale({ locale: 'fr' });
    const fr = (await import('./fr')).default as unknown as Catalogue;
    expect(i18n.global.availableLocales).toEqual(['fr']);
    for (const [key, text] of plainLeaves(fr)) expect(t(key)).toBe(text);
    expect(document.documentElement.getAttribute('lang')).toBe('fr');
    const wrapper = showTexts(i18n);
    expect(wrapper.get('.close').text()).toBe('Fermer');
    expect(wrapper.get('.home').text()).toBe('Accueil');
  });

  it('shows English for an English preference, with only the English texts loaded', async () => {
    const { i18n, t } = await startWithStoredLocale({ locale: 'en' });
    const en = (await import('./en')).default as unknown as Catalogue;
    expect(i18n.global.availableLocales).toEqual(['en']);
    for (const [key, text] of plainLeaves(en)) expect(t(key)).toBe(text);
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    const wrapper = showTexts(i18n);
    expect(wrapper.get('.close').text()).toBe('Close');
    expect(wrapper.get('.home').text()).toBe('Home');
  });

  it('shows French for a profile with no language stored', async () => {
    const { i18n, t } = await startWithStoredLocale({});
    expect(i18n.global.availableLocales).toEqual(['fr']);
    expect(t('common.close')).toBe('Fermer');
  });
});

describe('changing the language', () => {
  it('loads the other texts and shows them all at once, never a key', async () => {
    const { i18n, t, locale, shim } = await startWithStoredLocale({ locale: 'fr' });
    const wrapper = showTexts(i18n);
    const changed = locale.setLocale('en');
    // Until the English texts are in, the page keeps the French ones.
    await nextTick();
    expect(wrapper.get('.close').text()).toBe('Fermer');
    await changed;
    await nextTick();
    expect(wrapper.get('.close').text()).toBe('Close');
    expect(wrapper.get('.home').text()).toBe('Home');
    const en = (await import('./en')).default as unknown as Catalogue;
    for (const [key, text] of plainLeaves(en)) expect(t(key)).toBe(text);
    expect(document.documentElement.getAttribute('lang')).toBe('en');
    expect(shim.entries['locale']).toBe('en');
  });

  it('goes back to a language already loaded', async () => {
    const { t, locale } = await startWithStoredLocale({ locale: 'en' });
    await locale.setLocale('fr');
    expect(t('common.close')).toBe('Fermer');
    await locale.setLocale('en');
    expect(t('common.close')).toBe('Close');
    expect(document.documentElement.getAttribute('lang')).toBe('en');
  });

  it('ends on the last language chosen while the first one loads', async () => {
    const { t, locale, shim } = await startWithStoredLocale({ locale: 'fr' });
    const toEnglish = locale.setLocale('en');
    const backToFrench = locale.setLocale('fr');
    await Promise.all([toEnglish, backToFrench]);
    expect(locale.locale).toBe('fr');
    expect(t('common.close')).toBe('Fermer');
    expect(document.documentElement.getAttribute('lang')).toBe('fr');
    expect(shim.entries['locale']).toBe('fr');
  });
});
