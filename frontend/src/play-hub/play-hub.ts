// The play hub's rules: which mode shows, which solo table is chosen and which ones the
// search keeps.
import type { LocationQuery, LocationQueryRaw } from 'vue-router';
import type { InstalledTable } from '../app-state/installation-manifest';

export type PlayMode = 'solo' | 'online' | 'tournament';

type SoloTable = Pick<InstalledTable, 'code' | 'name' | 'brand' | 'year'>;

const firstValue = (value: LocationQuery[string] | undefined) =>
  (Array.isArray(value) ? value[0] : value) ?? null;

export function playModeOf(query: LocationQuery, hasTournament: boolean): PlayMode | null {
  const mode = firstValue(query['mode']);
  if (mode === 'solo' || mode === 'online') return mode;
  if (mode === 'tournament' && hasTournament) return mode;
  return null;
}

// The route's query with the mode set or removed, every other key kept.
export function queryWithMode(query: LocationQuery, mode: PlayMode | null): LocationQueryRaw {
  const next: LocationQueryRaw = { ...query };
  if (mode === null) Reflect.deleteProperty(next, 'mode');
  else next['mode'] = mode;
  return next;
}

export function sortByName<T extends SoloTable>(tables: readonly T[]): T[] {
  return tables.slice().sort((a, b) => a.name.localeCompare(b.name));
}

export function searchTables<T extends SoloTable>(tables: readonly T[], search: string): T[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return tables.slice();
  return tables.filter((table) =>
    [table.name, table.brand, table.year].join(' ').toLowerCase().includes(needle),
  );
}

export function defaultTableCode(
  tables: readonly SoloTable[],
  lastPlayed: string | null,
): string | null {
  if (lastPlayed !== null && tables.some((table) => table.code === lastPlayed)) return lastPlayed;
  return tables[0]?.code ?? null;
}

export function selectedTableCode(
  tables: readonly SoloTable[],
  queryTable: string | null,
  current: string | null,
  fallback: string | null,
): string | null {
  const installed = (code: string | null) =>
    code !== null && tables.some((table) => table.code === code);
  if (installed(queryTable)) return queryTable;
  if (installed(current)) return current;
  return fallback;
}

export const tableLine = (table: SoloTable) =>
  [table.name, table.brand, table.year].filter((part) => part !== '').join(' · ');

export function queryTableOf(query: LocationQuery): string | null {
  return firstValue(query['table']);
}

// Escape goes back to the chooser unless something else took the key or a dialog is open.
export function escapeLeavesMode(event: KeyboardEvent, root: ParentNode): boolean {
  if (event.key !== 'Escape' || event.defaultPrevented) return false;
  return root.querySelector('[role="dialog"], [role="alertdialog"], [role="listbox"]') === null;
}
