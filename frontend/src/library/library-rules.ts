// The library's list and overview: rows of installed tables, search, filters, order,
// groups and keyboard moves.
import { subtitleOf } from '../catalogue';

export interface LibraryRow {
  code: string;
  name: string;
  brand: string;
  year: string;
  subtitle: string;
  favorite: boolean;
  favoriteRank: number;
  tournament: boolean;
  last: boolean;
}

export const LIBRARY_FILTERS = ['all', 'favorites', 'tournament'] as const;
export type LibraryFilter = (typeof LIBRARY_FILTERS)[number];

export const LIBRARY_SORTS = ['recent', 'name', 'brand', 'year'] as const;
export type LibrarySort = (typeof LIBRARY_SORTS)[number];

interface LibraryGroup {
  key: 'favorites' | 'all' | 'matches';
  rows: LibraryRow[];
}

export interface RowSource {
  code: string;
  name: string;
  brand: string;
  year: string;
}

interface RowContext {
  favorites: readonly string[];
  tournamentCodes: ReadonlySet<string>;
  lastCode: string | null;
}

export function buildLibraryRows(sources: readonly RowSource[], context: RowContext): LibraryRow[] {
  return sources.map((source) => {
    const rank = context.favorites.indexOf(source.code);
    return {
      ...source,
      subtitle: subtitleOf(source.brand, source.year),
      favorite: rank >= 0,
      favoriteRank: rank >= 0 ? rank : Number.MAX_SAFE_INTEGER,
      tournament: context.tournamentCodes.has(source.code),
      last: context.lastCode !== null && context.lastCode === source.code,
    };
  });
}

export function matchesSearch(
  fields: readonly (string | number | null | undefined)[],
  search: string,
): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === '') return true;
  return fields
    .map((field) => (field === null || field === undefined ? '' : String(field)))
    .join(' ')
    .toLowerCase()
    .includes(needle);
}

const byName = (a: LibraryRow, b: LibraryRow) => a.name.localeCompare(b.name);

// Favourites in the order they were made, then the last played table, then by name.
function compareListRows(a: LibraryRow, b: LibraryRow): number {
  if (a.favoriteRank !== b.favoriteRank) return a.favoriteRank < b.favoriteRank ? -1 : 1;
  if (a.last !== b.last) return a.last ? -1 : 1;
  return byName(a, b);
}

export function listRows(
  rows: readonly LibraryRow[],
  search: string,
  filter: LibraryFilter,
): LibraryRow[] {
  return rows
    .filter((row) => matchesSearch([row.name, row.brand, row.year], search))
    .filter(
      (row) =>
        filter === 'all' ||
        (filter === 'favorites' && row.favorite) ||
        (filter === 'tournament' && row.tournament),
    )
    .sort(compareListRows);
}

// One untitled group while searching or filtering; else favourites and the rest.
export function groupRows(
  rows: readonly LibraryRow[],
  search: string,
  filter: LibraryFilter,
): LibraryGroup[] {
  const groups: LibraryGroup[] =
    filter !== 'all' || search.trim() !== ''
      ? [{ key: 'matches', rows: [...rows] }]
      : [
          { key: 'favorites', rows: rows.filter((row) => row.favorite) },
          { key: 'all', rows: rows.filter((row) => !row.favorite) },
        ];
  return groups.filter((group) => group.rows.length > 0);
}

function sortRank(row: LibraryRow): number {
  if (row.last) return 0;
  return row.favorite ? 1 : 2;
}

export function overviewRows(
  rows: readonly LibraryRow[],
  search: string,
  sort: LibrarySort,
): LibraryRow[] {
  const compare: Record<LibrarySort, (a: LibraryRow, b: LibraryRow) => number> = {
    recent: (a, b) => sortRank(a) - sortRank(b) || byName(a, b),
    name: byName,
    brand: (a, b) => a.brand.localeCompare(b.brand) || byName(a, b),
    year: (a, b) => (a.year < b.year ? -1 : a.year > b.year ? 1 : 0) || byName(a, b),
  };
  return rows
    .filter((row) => matchesSearch([row.name, row.brand, row.year], search))
    .sort(compare[sort]);
}

// The row an arrow key moves to, wrapping at both ends; with none selected, the first.
export function arrowTarget(
  codes: readonly string[],
  current: string | null,
  key: 'ArrowDown' | 'ArrowUp',
): string | null {
  if (codes.length === 0) return null;
  const index = current === null ? -1 : codes.indexOf(current);
  if (index < 0) return codes[0] ?? null;
  const step = key === 'ArrowDown' ? 1 : -1;
  return codes[(index + step + codes.length) % codes.length] ?? null;
}
