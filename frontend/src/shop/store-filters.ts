// The store's filters over the one catalogue list: search, brand, era, installation, sort;
// also the featured table and the rows of the page without filters.
import type { CatalogueGame } from '../catalogue';
import type { Tournament } from '../competition';
import { matchesSearch } from '../library';

export const STORE_INSTALL_FILTERS = ['all', 'installed', 'notInstalled'] as const;
export type StoreInstallFilter = (typeof STORE_INSTALL_FILTERS)[number];

export const STORE_SORTS = ['name', 'newest', 'year'] as const;
export type StoreSort = (typeof STORE_SORTS)[number];

export interface StoreFilters {
  query: string;
  brand: string | null;
  decade: number | null;
  install: StoreInstallFilter;
  sort: StoreSort;
}

const NEW_TABLES_SHOWN = 10;

export function defaultStoreFilters(): StoreFilters {
  return { query: '', brand: null, decade: null, install: 'all', sort: 'name' };
}

export function decadeOf(year: unknown): number | null {
  const value = typeof year === 'number' ? year : Number(year);
  if (year === null || year === undefined || year === '' || !Number.isFinite(value)) return null;
  if (value < 1900) return null;
  return Math.floor(value / 10) * 10;
}

// The fields the search looks into: name, brand, release year.
export function gameMatches(game: CatalogueGame, query: string): boolean {
  return matchesSearch([game.name, game.brand?.name ?? '', game.releaseYear ?? ''], query);
}

function createdTime(game: CatalogueGame): number {
  const time = game.createdAt ? Date.parse(game.createdAt) : NaN;
  return Number.isNaN(time) ? 0 : time;
}

const byName = (a: CatalogueGame, b: CatalogueGame) => a.name.localeCompare(b.name);

const comparators: Record<StoreSort, (a: CatalogueGame, b: CatalogueGame) => number> = {
  name: byName,
  newest: (a, b) => createdTime(b) - createdTime(a) || b.id - a.id,
  year: (a, b) => (a.releaseYear ?? 0) - (b.releaseYear ?? 0) || byName(a, b),
};

export function filterStoreGames(
  games: readonly CatalogueGame[],
  filters: StoreFilters,
  installedCodes: ReadonlySet<string>,
): CatalogueGame[] {
  return games
    .filter((game) => {
      if (!gameMatches(game, filters.query)) return false;
      if (filters.brand !== null && (game.brand?.name ?? null) !== filters.brand) return false;
      if (filters.decade !== null && decadeOf(game.releaseYear) !== filters.decade) return false;
      const installed = game.code !== null && game.code !== '' && installedCodes.has(game.code);
      if (filters.install === 'installed' && !installed) return false;
      if (filters.install === 'notInstalled' && installed) return false;
      return true;
    })
    .sort(comparators[filters.sort]);
}

export function storeFiltersActive(filters: StoreFilters): boolean {
  return (
    filters.query.trim() !== '' ||
    filters.brand !== null ||
    filters.decade !== null ||
    filters.install !== 'all'
  );
}

export function storeFilterOptions(games: readonly CatalogueGame[]): {
  brands: string[];
  decades: number[];
} {
  const brands = new Set<string>();
  const decades = new Set<number>();
  for (const game of games) {
    const brand = game.brand?.name ?? '';
    if (brand !== '') brands.add(brand);
    const decade = decadeOf(game.releaseYear);
    if (decade !== null) decades.add(decade);
  }
  return {
    brands: [...brands].sort((a, b) => a.localeCompare(b)),
    decades: [...decades].sort((a, b) => a - b),
  };
}

type FeaturedPick =
  | { kind: 'tournament'; game: CatalogueGame; tournament: Tournament }
  | { kind: 'new'; game: CatalogueGame };

// The first game in catalogue order with a tournament, else the newest game.
export function featuredPick(
  games: readonly CatalogueGame[],
  tournamentFor: (code: string | null) => Tournament | null,
): FeaturedPick | null {
  for (const game of games) {
    const tournament = game.code ? tournamentFor(game.code) : null;
    if (tournament !== null) return { kind: 'tournament', game, tournament };
  }
  const newest = newestGames(games, 1)[0];
  return newest === undefined ? null : { kind: 'new', game: newest };
}

export function newestGames(games: readonly CatalogueGame[], count: number): CatalogueGame[] {
  return filterStoreGames(games, { ...defaultStoreFilters(), sort: 'newest' }, new Set()).slice(
    0,
    count,
  );
}

// The games of the rows above the catalogue: the newest ones and those in a tournament.
export function showcaseRows(
  games: readonly CatalogueGame[],
  tournamentFor: (code: string | null) => Tournament | null,
): { newest: CatalogueGame[]; inTournament: CatalogueGame[] } {
  return {
    newest: newestGames(games, NEW_TABLES_SHOWN),
    inTournament: games.filter((game) => tournamentFor(game.code) !== null),
  };
}
