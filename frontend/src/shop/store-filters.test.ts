import { describe, expect, it } from 'vitest';
import type { CatalogueGame } from '../catalogue';
import type { Tournament } from '../competition';
import { catalogueGame } from '../test/home-fixtures';
import { railEnds } from './rail';
import { filterByCategory, isStoreCategory } from './store-categories';
import {
  decadeOf,
  defaultStoreFilters,
  featuredPick,
  filterStoreGames,
  newestGames,
  storeFilterOptions,
  storeFiltersActive,
  type StoreFilters,
} from './store-filters';

function game(
  id: number,
  code: string | null,
  name: string,
  brand: string | null,
  releaseYear: number | null,
  createdAt: string | null,
): CatalogueGame {
  return catalogueGame(code, {
    id,
    name,
    brand: brand === null ? null : { name: brand },
    releaseYear,
    createdAt,
  });
}

const games = [
  game(1, 'tz', 'Twilight Zone', 'Bally', 1993, '2024-01-05T10:00:00Z'),
  game(2, 'afm', 'Attack from Mars', 'Bally', 1995, '2024-03-01T10:00:00Z'),
  game(3, 'mm', 'Medieval Madness', 'Williams', 1997, '2024-03-01T10:00:00Z'),
  game(4, 'fh', 'Funhouse', 'Williams', 1990, 'not a date'),
  game(5, 'old', 'Old Timer', 'Gottlieb', 1899, '2023-06-01T10:00:00Z'),
  game(6, 'ny', 'No Year', '', null, null),
  game(7, null, 'Codeless', 'Stern', 1992, '2025-01-01T10:00:00Z'),
  game(8, 'cc', 'Cactus Canyon', 'Bally', 1998, '2024-02-01T10:00:00Z'),
];
const installed = new Set(['tz', 'mm']);
const ids = (list: CatalogueGame[]) => list.map((g) => g.id);
const filters = (part: Partial<StoreFilters>): StoreFilters => ({
  ...defaultStoreFilters(),
  ...part,
});

describe('decade of a release year', () => {
  it.each([
    [1993, 1990],
    [1990, 1990],
    [1900, 1900],
    [1899, null],
    [null, null],
    [undefined, null],
    ['1985', 1980],
    ['soon', null],
    [2024, 2020],
  ])('%o gives %o', (year, decade) => {
    expect(decadeOf(year)).toBe(decade);
  });
});

describe('store filters', () => {
  it.each<[string, Partial<StoreFilters>, number[]]>([
    ['defaults sort by name', {}, [2, 8, 7, 4, 3, 6, 5, 1]],
    ['the query finds the year', { query: '1992' }, [7]],
    ['the query finds the brand, trimmed and in any case', { query: '  WILLIAMS ' }, [4, 3]],
    ['a brand', { brand: 'Bally' }, [2, 8, 1]],
    ['a decade', { decade: 1990 }, [2, 8, 7, 4, 3, 1]],
    ['an era excludes 1899 and no year', { decade: 1890 }, []],
    ['installed', { install: 'installed' }, [3, 1]],
    ['not installed keeps codeless games', { install: 'notInstalled' }, [2, 8, 7, 4, 6, 5]],
    // Same date for 2 and 3: the larger id first; an unreadable date counts as 0.
    ['newest', { sort: 'newest' }, [7, 3, 2, 8, 1, 5, 6, 4]],
    ['year keeps name order within a year', { sort: 'year' }, [6, 5, 4, 7, 1, 2, 3, 8]],
    ['filters combine', { brand: 'Bally', install: 'notInstalled', sort: 'year' }, [2, 8]],
  ])('%s', (_label, part, expected) => {
    expect(ids(filterStoreGames(games, filters(part), installed))).toEqual(expected);
  });

  it('orders games of the same year by name', () => {
    const sameYear = [
      game(1, 'b', 'Beta', null, 1990, null),
      game(2, 'a', 'Alpha', null, 1990, null),
    ];
    expect(ids(filterStoreGames(sameYear, filters({ sort: 'year' }), new Set()))).toEqual([2, 1]);
  });

  it.each<[Partial<StoreFilters>, boolean]>([
    [{}, false],
    [{ query: '   ' }, false],
    [{ sort: 'year' }, false],
    [{ query: 'tz' }, true],
    [{ brand: 'Bally' }, true],
    [{ decade: 1990 }, true],
    [{ install: 'installed' }, true],
    [{ install: 'notInstalled' }, true],
  ])('%o is active: %s', (part, active) => {
    expect(storeFiltersActive(filters(part))).toBe(active);
  });

  it('offers the brands present, sorted, and the decades present, ascending', () => {
    expect(storeFilterOptions(games)).toEqual({
      brands: ['Bally', 'Gottlieb', 'Stern', 'Williams'],
      decades: [1990],
    });
    expect(storeFilterOptions([])).toEqual({ brands: [], decades: [] });
  });
});

describe('featured table and rows', () => {
  const tournament = { publicId: 't1', name: 'Winter Cup' } as Tournament;

  it('features the first game in catalogue order with a tournament', () => {
    const pick = featuredPick(games, (code) =>
      code === 'mm' || code === 'fh' ? tournament : null,
    );
    expect(pick).toMatchObject({ kind: 'tournament', game: { id: 3 }, tournament });
  });

  it('features the newest game without a tournament', () => {
    expect(featuredPick(games, () => null)).toMatchObject({ kind: 'new', game: { id: 7 } });
    expect(featuredPick([], () => null)).toBeNull();
  });

  it('takes the newest games up to the count', () => {
    expect(ids(newestGames(games, 3))).toEqual([7, 3, 2]);
    expect(newestGames(games, 10)).toHaveLength(games.length);
  });
});

describe('console store categories', () => {
  const base = {
    isInstalled: (code: string) => installed.has(code),
    tournamentCodes: new Set(['afm']),
    recentCodes: ['cc', 'tz', 'unknown'],
  };

  it.each<[Parameters<typeof filterByCategory>[1]['category'], string, string | null, number[]]>([
    ['all', '', null, ids(games)],
    ['installed', '', null, [1, 3]],
    ['tournament', '', null, [2]],
    ['new', '', null, [8, 1]],
    ['brands', '', 'Williams', [3, 4]],
    ['brands', '', null, ids(games)],
    ['all', 'madness', null, [3]],
    ['new', 'twilight', null, [1]],
  ])('%s with query %o and brand %o keeps %o', (category, query, brand, expected) => {
    expect(ids(filterByCategory(games, { ...base, category, query, brand }))).toEqual(expected);
  });

  it.each([
    ['all', true],
    ['brands', true],
    ['favorites', false],
    [3, false],
  ])('%o is a category: %s', (value, expected) => {
    expect(isStoreCategory(value)).toBe(expected);
  });
});

describe('rail buttons', () => {
  it.each([
    [0, 300, 1000, false, true],
    [4, 300, 1000, false, true],
    [5, 300, 1000, true, true],
    [696, 300, 1000, true, false],
    [695, 300, 1000, true, true],
    [0, 300, 300, false, false],
  ])('scrolled %d of %d in %d: previous %s, next %s', (left, width, total, prev, next) => {
    expect(railEnds(left, width, total)).toEqual({ prev, next });
  });
});
