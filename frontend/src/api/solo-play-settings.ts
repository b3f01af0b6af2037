// The play settings of a table, read before every launch by the solo and the match
// controllers.
import { isRecord } from '../lib/is-record';
import { normalizeTableDmd, type TableDmd } from '../placement/table-dmd';
import { api } from './client';

export interface SoloPlaySettings {
  rom: string | null;
  tableAuthor: string | null;
  // Left out when the answer has none.
  dmd?: TableDmd | null;
  nvramPath: string | null;
}

// A blank path means the release has none.
export function playSettingsNvramPath(data: unknown): string | null {
  const path = isRecord(data) ? data['nvramPath'] : undefined;
  return typeof path === 'string' && path.trim() !== '' ? path.trim() : null;
}

export function parseSoloPlaySettings(answer: unknown): SoloPlaySettings {
  const data = isRecord(answer) && isRecord(answer['data']) ? answer['data'] : answer;
  const record = isRecord(data) ? data : {};
  const rom =
    typeof record['rom'] === 'string' && record['rom'].trim() !== '' ? record['rom'] : null;
  const author = record['tableAuthor'];
  return {
    rom,
    tableAuthor: typeof author === 'string' ? author : null,
    ...('dmd' in record ? { dmd: normalizeTableDmd(record['dmd']) } : {}),
    nvramPath: playSettingsNvramPath(record),
  };
}

export async function fetchSoloPlaySettings(code: string): Promise<SoloPlaySettings> {
  return parseSoloPlaySettings(
    await api.call('v1.games.get_solo_play_settings', { params: { code } }),
  );
}
