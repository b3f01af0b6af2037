import type { Emulator, InstalledFileEntry } from '../native/types';
import { normalizeTableDmd, type TableDmd } from '../placement/table-dmd';
import { isRecord } from '../lib/is-record';

export interface InstalledTable {
  code: string;
  name: string;
  brand: string;
  year: string;
  version: string;
  image: string;
  tableAuthor: string | null;
  dmd: TableDmd | null;
  hasNvram: boolean;
  files: InstalledFileEntry[];
}

// The emulator a table's files need.
export function tableEmulator(files: readonly InstalledFileEntry[]): Emulator {
  return files.some((file) => file.software === 'ZENTOLO') ? 'zentolo' : 'vpinmame';
}

// One entry per trimmed code, in the order codes first appear, each with the content of
// its last occurrence; entries without a code are dropped.
export function normalizeInstallationManifest(stored: unknown): InstalledTable[] {
  if (!Array.isArray(stored)) return [];
  const byCode = new Map<string, InstalledTable>();
  for (const item of stored) {
    if (!isRecord(item)) continue;
    const code = typeof item['code'] === 'string' ? item['code'].trim() : '';
    if (code === '') continue;
    const author = item['tableAuthor'];
    byCode.set(code, {
      ...(item as unknown as InstalledTable),
      code,
      tableAuthor: typeof author === 'string' ? author : null,
      dmd: normalizeTableDmd(item['dmd']),
    });
  }
  return Array.from(byCode.values());
}
