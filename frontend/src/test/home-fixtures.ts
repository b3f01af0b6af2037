// A catalogue entry and a slide context for the page tests.
import type { CatalogueGame } from '../catalogue';
import type { SlideContext } from '../home/home-slides';
import { i18n } from '../i18n';

export function catalogueGame(
  code: string | null,
  extra: Partial<CatalogueGame> = {},
): CatalogueGame {
  return {
    id: 1,
    code,
    name: code ? code.toUpperCase() : 'No code',
    brand: { name: 'Bally' },
    releaseYear: 1995,
    createdAt: null,
    description: null,
    poster: null,
    banner: null,
    hero: null,
    cover: null,
    logo: null,
    ...extra,
  };
}

export function slideContext(part: Partial<SlideContext> = {}): SlideContext {
  return {
    t: (key, params) => i18n.global.t(key, params ?? {}),
    tc: (key, count, params) => i18n.global.t(key, params ?? {}, count),
    tableName: (code) => ({ afm: 'Attack From Mars' })[code] ?? code,
    formatDateTime: () => '20 Dec 2026, 19:00',
    lastPlayed: null,
    best: { state: 'loading', best: null },
    soloBusy: false,
    standing: null,
    seasonDaysLeft: null,
    formatNumber: (value) => new Intl.NumberFormat('en-US').format(value),
    ...part,
  };
}
