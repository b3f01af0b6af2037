// The data rules of the console library: its tabs, its installed tables and the public matches.

export type LibraryTab = 'installed' | 'online';

export const librarySearchMaxLength = 40;
export const matchCodeMaxLength = 8;
export const publicMatchesLimit = 20;
export const publicMatchesRefreshMs = 5000;

export function libraryTab(query: unknown): LibraryTab {
  const value: unknown = Array.isArray(query) ? (query as unknown[])[0] : query;
  return value === 'online' ? 'online' : 'installed';
}

interface InstalledSource {
  code: string;
  name: string;
  brand: string;
  year: string;
}

// Sorted by name; a search keeps the tables whose "name brand year" holds it, ignoring case.
export function installedTables<T extends InstalledSource>(
  tables: readonly T[],
  search: string,
): T[] {
  const wanted = search.trim().toLowerCase();
  return tables
    .filter(
      (table) =>
        wanted === '' ||
        [table.name, table.brand, table.year].join(' ').toLowerCase().includes(wanted),
    )
    .sort((a, b) => a.name.localeCompare(b.name));
}

export interface PublicMatchRow {
  match_id: string;
  table_code: string;
  game_name: string;
  player_count: number;
  max_players: number;
}

export function publicMatchTitle(
  match: PublicMatchRow,
  tableName: string,
  unnamed: string,
): string {
  return match.game_name.trim() || tableName || unnamed;
}
