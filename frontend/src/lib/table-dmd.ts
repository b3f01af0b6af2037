// The per-table DMD settings kept in the installation manifest. Until the DMD settings
// model lands, only the outer shape is checked: anything but an object reads as none.
export type TableDmd = Record<string, unknown>;

export function normalizeTableDmd(value: unknown): TableDmd | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  return { ...(value as TableDmd) };
}
