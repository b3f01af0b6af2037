import { describe, expect, it } from 'vitest';
import {
  arrowTarget,
  buildLibraryRows,
  groupRows,
  listRows,
  overviewRows,
  type LibraryFilter,
  type LibrarySort,
  type RowSource,
} from './library-rules';

const sources: RowSource[] = [
  { code: 'afm', name: 'Attack from Mars', brand: 'Bally', year: '1995' },
  { code: 'mm', name: 'Medieval Madness', brand: 'Williams', year: '1997' },
  { code: 'tz', name: 'Twilight Zone', brand: 'Bally', year: '1993' },
  { code: 'bbb', name: 'Big Bang Bar', brand: 'Capcom', year: '1996' },
  { code: 'cc', name: 'Cactus Canyon', brand: '', year: '' },
];

// Favourites added TZ first, then AFM: that order stands, not the alphabetical one.
const rows = buildLibraryRows(sources, {
  favorites: ['tz', 'afm'],
  tournamentCodes: new Set(['mm']),
  lastCode: 'cc',
});
const codes = (list: { code: string }[]) => list.map((row) => row.code);

describe('library rows', () => {
  it('marks favourites with their rank, tournaments and the last played table', () => {
    const byCode = new Map(rows.map((row) => [row.code, row]));
    expect(byCode.get('tz')).toMatchObject({ favorite: true, favoriteRank: 0 });
    expect(byCode.get('afm')).toMatchObject({ favorite: true, favoriteRank: 1 });
    expect(byCode.get('mm')).toMatchObject({
      favorite: false,
      favoriteRank: 2 ** 53 - 1,
      tournament: true,
      last: false,
    });
    expect(byCode.get('cc')).toMatchObject({ last: true, subtitle: '' });
    expect(byCode.get('afm')?.subtitle).toBe('Bally · 1995');
  });
});

describe('left list', () => {
  it.each<[string, LibraryFilter, string[]]>([
    // Favourites in the order added, then the last played, then by name.
    ['', 'all', ['tz', 'afm', 'cc', 'bbb', 'mm']],
    ['', 'favorites', ['tz', 'afm']],
    ['', 'tournament', ['mm']],
    ['bally', 'all', ['tz', 'afm']],
    ['  BALLY 1995 ', 'all', ['afm']],
    ['199', 'tournament', ['mm']],
    ['medieval', 'favorites', []],
    ['zzz', 'all', []],
  ])('search %o with filter %s gives %o', (search, filter, expected) => {
    expect(codes(listRows(rows, search, filter))).toEqual(expected);
  });

  it.each<[string, LibraryFilter, [string, number][]]>([
    [
      '',
      'all',
      [
        ['favorites', 2],
        ['all', 3],
      ],
    ],
    ['', 'favorites', [['matches', 2]]],
    ['canyon', 'all', [['matches', 1]]],
    ['zzz', 'all', []],
  ])('search %o with filter %s groups as %o', (search, filter, expected) => {
    const groups = groupRows(listRows(rows, search, filter), search, filter);
    expect(groups.map((group) => [group.key, group.rows.length])).toEqual(expected);
  });

  it('leaves out the favourites group when there are none', () => {
    const plain = buildLibraryRows(sources, {
      favorites: [],
      tournamentCodes: new Set(),
      lastCode: null,
    });
    expect(groupRows(listRows(plain, '', 'all'), '', 'all').map((g) => g.key)).toEqual(['all']);
  });

  it.each<[string | null, 'ArrowDown' | 'ArrowUp', string | null]>([
    [null, 'ArrowDown', 'a'],
    [null, 'ArrowUp', 'a'],
    ['a', 'ArrowDown', 'b'],
    ['c', 'ArrowDown', 'a'],
    ['a', 'ArrowUp', 'c'],
    ['b', 'ArrowUp', 'a'],
    ['gone', 'ArrowDown', 'a'],
  ])('from %o, %s selects %o', (current, key, expected) => {
    expect(arrowTarget(['a', 'b', 'c'], current, key)).toBe(expected);
  });

  it('has nowhere to move in an empty list', () => {
    expect(arrowTarget([], null, 'ArrowDown')).toBeNull();
  });
});

describe('overview', () => {
  it.each<[LibrarySort, string, string[]]>([
    // The last played first, then the favourites, then the rest, each by name.
    ['recent', '', ['cc', 'afm', 'tz', 'bbb', 'mm']],
    ['name', '', ['afm', 'bbb', 'cc', 'mm', 'tz']],
    ['brand', '', ['cc', 'afm', 'tz', 'bbb', 'mm']],
    ['year', '', ['cc', 'tz', 'afm', 'bbb', 'mm']],
    ['name', 'williams', ['mm']],
    ['name', 'nothing', []],
  ])('sort %s with search %o gives %o', (sort, search, expected) => {
    expect(codes(overviewRows(rows, search, sort))).toEqual(expected);
  });

  it('compares years as text', () => {
    const odd = buildLibraryRows(
      [
        { code: 'x', name: 'X', brand: '', year: '999' },
        { code: 'y', name: 'Y', brand: '', year: '1990' },
      ],
      { favorites: [], tournamentCodes: new Set(), lastCode: null },
    );
    expect(codes(overviewRows(odd, '', 'year'))).toEqual(['y', 'x']);
  });
});
