import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { pageTitle } from './page-title';

describe('the document title of each page', () => {
  const titleIn = (locale: 'fr' | 'en', name: string | null, path: string) => {
    i18n.global.locale.value = locale;
    const t = (key: string, values?: Record<string, unknown>) => i18n.global.t(key, values ?? {});
    return pageTitle(name, path, t);
  };

  it.each([
    { locale: 'fr', name: 'main-home', path: '/main/home', title: 'Accueil – Tavrix' },
    { locale: 'en', name: 'main-home', path: '/main/home', title: 'Home – Tavrix' },
    { locale: 'fr', name: 'nakama-match', path: '/nakama/match/m1', title: 'Match – Tavrix' },
    { locale: 'en', name: 'main-settings', path: '/main/settings', title: 'Settings – Tavrix' },
    { locale: 'fr', name: 'console-friends', path: '/console/friends', title: 'Amis – Tavrix' },
    { locale: 'fr', name: null, path: '/play/solo/afm', title: 'En jeu – Tavrix' },
    { locale: 'en', name: 'main', path: '/main', title: 'Tavrix' },
  ] as const)('$name in $locale is "$title"', ({ locale, name, path, title }) => {
    expect(titleIn(locale, name, path)).toBe(title);
  });

  it('names every page of the routes in both languages', async () => {
    const { routes } = await import('../router/routes');
    const named = (
      list: readonly { name?: unknown; children?: readonly unknown[]; redirect?: unknown }[],
    ): string[] =>
      list.flatMap((route) => [
        ...(typeof route.name === 'string' && route.redirect === undefined ? [route.name] : []),
        ...named((route.children ?? []) as typeof list),
      ]);
    for (const name of named(routes).filter((n) => n !== 'main' && n !== 'console'))
      for (const locale of ['fr', 'en'] as const)
        expect(titleIn(locale, name, '/'), `${name} in ${locale}`).not.toBe('Tavrix');
    i18n.global.locale.value = 'fr';
  });
});
