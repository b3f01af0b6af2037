// Names and places of the files the play flows keep, and what the installed files of a
// table tell about it.
import type { InstalledTable } from '../app-state/installation-manifest';
import type { InstalledFileEntry } from '../native/types';

export const colorDmdFileNames = ['pin2dmd.pac', 'pin2dmd.vni', 'pin2dmd.pal'] as const;

function safeFileName(text: string): string {
  return text.replace(/[^A-Za-z0-9_.-]/g, '_');
}

export function nvramCacheFileName(code: string, version: string, rom: string): string {
  const shownVersion = version === '' ? '0' : version;
  return `${safeFileName(code)}-${safeFileName(shownVersion)}-${safeFileName(rom)}.nv`;
}

export const packageFileName = (code: string, uuid: string) => `${code}-${uuid}.vpxpack`;
export const nvramDownloadName = (rom: string, uuid: string) => `${safeFileName(rom)}-${uuid}.nv`;
export const colorDmdDownloadName = (uuid: string, name: string) => `${uuid}-${name}`;

export { tableEmulator } from '../app-state/installation-manifest';

export { playSettingsNvramPath } from '../api/solo-play-settings';

const fileKey = (file: InstalledFileEntry) =>
  `${file.software}/${file.subset}/${file.filename}`.toLowerCase();

// The files of entry that no other installed table lists (a shared ROM stays).
export function filesExclusiveToTable(
  entry: InstalledTable,
  manifest: readonly InstalledTable[],
): InstalledFileEntry[] {
  const others = new Set<string>();
  for (const table of manifest) {
    if (table.code === entry.code) continue;
    for (const file of table.files) others.add(fileKey(file));
  }
  return entry.files.filter((file) => !others.has(fileKey(file)));
}

export function tableFile(files: readonly InstalledFileEntry[]): InstalledFileEntry | undefined {
  return files.find((file) => file.software === 'VPX' && file.subset === 'tables');
}
