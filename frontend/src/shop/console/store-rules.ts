// What the console's store pages show: the featured tables, the category tiles and the
// browse page's mode, title and search query.
import type { LocationQuery, LocationQueryRaw } from 'vue-router';
import { subtitleOf, type CatalogueGame } from '../../catalogue';
import { filterByCategory, isStoreCategory, type StoreCategory } from '..';

export const FEATURED_MAX = 12;
export const SEARCH_MAX_LENGTH = 40;

export interface StoreData {
  games: readonly CatalogueGame[];
  isInstalled: (code: string) => boolean;
  hasCover: (code: string) => boolean;
  // Table codes of the active tournaments, in the tournaments' order.
  tournamentCodes: readonly string[];
  recentCodes: readonly string[];
  brands: readonly string[];
}

const codeOf = (game: CatalogueGame): string => game.code ?? '';

export function featuredCodes(data: StoreData): string[] {
  const known = new Set(data.games.map(codeOf).filter((code) => code !== ''));
  const chosen: string[] = [];
  const add = (code: string) => {
    if (chosen.length < FEATURED_MAX && known.has(code) && !chosen.includes(code)) {
      chosen.push(code);
    }
  };
  data.tournamentCodes.forEach(add);
  data.recentCodes.forEach(add);
  data.games.map(codeOf).filter(data.hasCover).forEach(add);
  data.games.map(codeOf).forEach(add);
  return chosen;
}

type FeaturedStatus =
  { kind: 'tournament' } | { kind: 'installed' } | { kind: 'details'; text: string };

export function featuredStatus(
  game: CatalogueGame,
  inTournament: boolean,
  installed: boolean,
): FeaturedStatus {
  if (inTournament) return { kind: 'tournament' };
  if (installed) return { kind: 'installed' };
  return { kind: 'details', text: subtitleOf(game.brand?.name, game.releaseYear) };
}

interface CategoryTile {
  category: StoreCategory;
  // The table whose portrait art the tile shows.
  code: string | null;
  count: number;
}

export function categoryTiles(data: StoreData): CategoryTile[] {
  const codes = data.games.map(codeOf).filter((code) => code !== '');
  const known = new Set(codes);
  const tournament = new Set(data.tournamentCodes);
  const installed = codes.filter(data.isInstalled);
  const inTournament = codes.filter((code) => tournament.has(code));
  const withCover = (list: readonly string[]) => list.find(data.hasCover) ?? null;
  const firstCovered = withCover(codes);
  return [
    { category: 'all', code: firstCovered, count: codes.length },
    { category: 'installed', code: withCover(installed), count: installed.length },
    { category: 'tournament', code: withCover(inTournament), count: inTournament.length },
    {
      category: 'new',
      code: data.recentCodes.find((code) => known.has(code)) ?? null,
      count: data.recentCodes.length,
    },
    { category: 'brands', code: firstCovered, count: data.brands.length },
  ];
}

const queryText = (value: unknown): string =>
  typeof value === 'string'
    ? value
    : Array.isArray(value) && typeof value[0] === 'string'
      ? value[0]
      : '';

interface BrowseRoute {
  category: StoreCategory;
  query: string;
  brand: string | null;
}

export function browseRoute(category: unknown, query: LocationQuery): BrowseRoute {
  const brand = queryText(query.brand).trim();
  return {
    category: isStoreCategory(category) ? category : 'all',
    query: queryText(query.q).trim(),
    brand: brand === '' ? null : brand,
  };
}

export function isManufacturerMode(route: BrowseRoute): boolean {
  return route.category === 'brands' && route.brand === null && route.query === '';
}

export function browseResults(
  route: BrowseRoute,
  data: Omit<StoreData, 'hasCover' | 'brands'>,
): CatalogueGame[] {
  return filterByCategory(data.games, {
    category: route.category,
    query: route.query,
    brand: route.brand,
    isInstalled: data.isInstalled,
    tournamentCodes: new Set(data.tournamentCodes),
    recentCodes: data.recentCodes,
  });
}

interface BrandTile {
  name: string;
  count: number;
}

export function brandTiles(
  games: readonly CatalogueGame[],
  brands: readonly string[],
): BrandTile[] {
  return brands.map((name) => ({
    name,
    count: games.filter((game) => game.brand?.name.trim() === name).length,
  }));
}

// The browse page's query after a search answer: null (cancelled) keeps it.
export function searchedQuery(
  query: LocationQuery,
  answer: string | null,
): LocationQueryRaw | null {
  if (answer === null) return null;
  const next: LocationQueryRaw = { ...query };
  const text = answer.trim();
  if (text === '') delete next.q;
  else next.q = text;
  return next;
}
