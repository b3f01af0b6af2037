import { describe, expect, it } from 'vitest';
import type { CatalogueGame } from '../../catalogue';
import {
  FEATURED_MAX,
  brandTiles,
  browseResults,
  browseRoute,
  categoryTiles,
  featuredCodes,
  featuredStatus,
  isManufacturerMode,
  searchedQuery,
  type StoreData,
} from './store-rules';
import { catalogueBrands } from '../../catalogue/console/console-catalog';
import { recentCodesOf } from './recent-codes';
import { catalogueGame } from '../../test/home-fixtures';

function game(code: string, over: Partial<CatalogueGame> = {}): CatalogueGame {
  return catalogueGame(code, {
    id: code.charCodeAt(0) * 100 + code.length,
    releaseYear: 1990,
    ...over,
  });
}

function store(over: Partial<StoreData> & { covered?: string[]; installed?: string[] } = {}) {
  const { covered = [], installed = [], ...rest } = over;
  return {
    games: ['a', 'b', 'c', 'd'].map((code) => game(code)),
    isInstalled: (code: string) => installed.includes(code),
    hasCover: (code: string) => covered.includes(code),
    tournamentCodes: [],
    recentCodes: [],
    brands: ['Bally'],
    ...rest,
  } satisfies StoreData;
}

describe('featured tables', () => {
  it.each([
    ['catalogue order without anything else', store(), ['a', 'b', 'c', 'd']],
    [
      'tournaments, recent, covered, then the rest, without repeats',
      store({ tournamentCodes: ['c'], recentCodes: ['d', 'c'], covered: ['b'] }),
      ['c', 'd', 'b', 'a'],
    ],
    [
      'codes the catalogue does not know are left out',
      store({ tournamentCodes: ['zz'], recentCodes: ['yy', 'b'] }),
      ['b', 'a', 'c', 'd'],
    ],
  ])('%s', (_name, data, wanted) => {
    expect(featuredCodes(data)).toEqual(wanted);
  });

  it('never holds more than twelve tables, a tournament table first', () => {
    const codes = Array.from({ length: 20 }, (_, i) => `t${String(i).padStart(2, '0')}`);
    const chosen = featuredCodes(
      store({ games: codes.map((code) => game(code)), tournamentCodes: ['t17'] }),
    );
    expect(chosen).toHaveLength(FEATURED_MAX);
    expect(chosen[0]).toBe('t17');
  });

  it.each([
    [true, true, { kind: 'tournament' }],
    [false, true, { kind: 'installed' }],
    [false, false, { kind: 'details', text: 'Bally · 1990' }],
  ] as const)('status with tournament %s and installed %s', (tournament, installed, wanted) => {
    expect(featuredStatus(game('a'), tournament, installed)).toEqual(wanted);
  });

  it.each([
    [{ brand: null }, '1990'],
    [{ releaseYear: null }, 'Bally'],
    [{ brand: null, releaseYear: null }, ''],
  ])('status details without some fields: %o', (over, text) => {
    expect(featuredStatus(game('a', over), false, false)).toEqual({ kind: 'details', text });
  });
});

describe('category tiles', () => {
  it('picks a representative table and a count per category', () => {
    const tiles = categoryTiles(
      store({
        installed: ['a', 'c'],
        covered: ['b', 'c', 'd'],
        tournamentCodes: ['a', 'd'],
        recentCodes: ['zz', 'b', 'a'],
        brands: ['Bally', 'Williams'],
      }),
    );
    expect(tiles).toEqual([
      { category: 'all', code: 'b', count: 4 },
      { category: 'installed', code: 'c', count: 2 },
      { category: 'tournament', code: 'd', count: 2 },
      { category: 'new', code: 'b', count: 3 },
      { category: 'brands', code: 'b', count: 2 },
    ]);
  });

  it('has no art where no table of the category has a cover', () => {
    const tiles = categoryTiles(store({ installed: ['a'] }));
    expect(tiles.map((tile) => tile.code)).toEqual([null, null, null, null, null]);
  });
});

describe('browse route', () => {
  it.each([
    ['installed', {}, { category: 'installed', query: '', brand: null }],
    ['nonsense', { q: ' attack ' }, { category: 'all', query: 'attack', brand: null }],
    [undefined, {}, { category: 'all', query: '', brand: null }],
    ['brands', { brand: 'Bally' }, { category: 'brands', query: '', brand: 'Bally' }],
    [
      'brands',
      { brand: ['Stern', 'Bally'], q: ['x'] },
      { category: 'brands', query: 'x', brand: 'Stern' },
    ],
  ])('category %s with query %o', (category, query, wanted) => {
    expect(browseRoute(category, query)).toEqual(wanted);
  });

  it.each([
    [{ category: 'brands', query: '', brand: null }, true],
    [{ category: 'brands', query: 'afm', brand: null }, false],
    [{ category: 'brands', query: '', brand: 'Bally' }, false],
    [{ category: 'all', query: '', brand: null }, false],
  ] as const)('manufacturer mode for %o', (route, wanted) => {
    expect(isManufacturerMode(route)).toBe(wanted);
  });

  const games = [
    game('afm', { name: 'Attack from Mars', releaseYear: 1995 }),
    game('mm', { name: 'Medieval Madness', brand: { name: 'Williams' }, releaseYear: 1997 }),
    game('tz', { name: 'Twilight Zone', releaseYear: 1993 }),
  ];
  const data = {
    games,
    isInstalled: (code: string) => code === 'mm',
    tournamentCodes: ['tz'],
    recentCodes: ['tz', 'afm'],
  };
  it.each([
    [{ category: 'all', query: '', brand: null }, ['afm', 'mm', 'tz']],
    [{ category: 'new', query: '', brand: null }, ['tz', 'afm']],
    [{ category: 'installed', query: '', brand: null }, ['mm']],
    [{ category: 'tournament', query: '', brand: null }, ['tz']],
    [{ category: 'brands', query: '', brand: 'Williams' }, ['mm']],
    [{ category: 'brands', query: 'mars', brand: null }, ['afm']],
    [{ category: 'all', query: 'williams', brand: null }, ['mm']],
    [{ category: 'new', query: '1993', brand: null }, ['tz']],
  ] as const)('results for %o', (route, wanted) => {
    expect(browseResults(route, data).map((found) => found.code)).toEqual(wanted);
  });

  it('counts the tables of each manufacturer', () => {
    expect(brandTiles(games, ['Bally', 'Williams'])).toEqual([
      { name: 'Bally', count: 2 },
      { name: 'Williams', count: 1 },
    ]);
  });
});

describe('a manufacturer stored with blanks', () => {
  const games = [
    game('afm', { brand: { name: '  Bally ' } }),
    game('tz'),
    game('mm', { brand: { name: 'Williams\t' } }),
  ];
  const data = { games, isInstalled: () => false, tournamentCodes: [], recentCodes: [] };
  it.each([
    ['Bally', ['afm', 'tz']],
    ['Williams', ['mm']],
  ])('lists every table its tile counts: %s', (brand, wanted) => {
    const route = browseRoute('brands', { brand });
    const tile = brandTiles(games, catalogueBrands(games)).find((t) => t.name === brand);
    const found = browseResults(route, data).map((g) => g.code);
    expect(found).toEqual(wanted);
    expect(tile?.count).toBe(wanted.length);
  });
});

describe('search answer', () => {
  it.each([
    [{ brand: 'Bally' }, '  mars ', { brand: 'Bally', q: 'mars' }],
    [{ q: 'mars', brand: 'Bally' }, '   ', { brand: 'Bally' }],
    [{ q: 'mars' }, '', {}],
    [{ q: 'mars' }, null, null],
  ])('query %o answered %o', (query, answer, wanted) => {
    expect(searchedQuery(query, answer)).toEqual(wanted);
  });
});

describe('recent codes', () => {
  it.each([
    [{ data: [{ code: 'b' }, { code: '' }, { code: 'a' }, null, { id: 3 }] }, ['b', 'a']],
    [[{ code: 'x' }], ['x']],
    [{ data: null }, []],
    [null, []],
  ])('from %o', (reply, wanted) => {
    expect(recentCodesOf(reply)).toEqual(wanted);
  });
});
