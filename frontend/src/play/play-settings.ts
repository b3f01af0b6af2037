// A table's play settings from the web API, shared by the solo and match controllers: the
// ROM and the NVRAM path for the launch; the author and DMD settings refresh the manifest.
import { api } from '../api/client';
import { playSettingsNvramPath } from '../api/solo-play-settings';
import { apiData } from '../boot/api-data';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import type { InstalledTable } from '../lib/installation-manifest';
import { normalizeTableDmd } from '../placement/table-dmd';

export interface PlaySettings {
  rom: string;
  nvramPath: string | null;
}

export interface PlaySettingsDeps {
  fetch: (code: string) => Promise<unknown>;
  manifest: () => readonly InstalledTable[];
  updateEntry: (entry: InstalledTable) => Promise<void>;
  notifyError: (text: string) => Promise<void>;
  log: (message: string, data?: Record<string, unknown>) => void;
}

export const fetchSoloPlaySettings = async (code: string): Promise<unknown> =>
  apiData(await api.call('v1.games.get_solo_play_settings', { params: { code } }));

export async function loadPlaySettings(
  code: string,
  deps: PlaySettingsDeps,
): Promise<PlaySettings | null> {
  try {
    const data = (await deps.fetch(code)) as Record<string, unknown> | null;
    const rom = data?.['rom'];
    if (typeof rom !== 'string' || rom === '') {
      await deps.notifyError(t('errors.solo.playSettingsUnavailable', { code: 'SPSx0' }));
      return null;
    }
    const author = typeof data?.['tableAuthor'] === 'string' ? data['tableAuthor'] : null;
    const dmd = data !== null && 'dmd' in data ? normalizeTableDmd(data['dmd']) : undefined;
    const entry = deps.manifest().find((table) => table.code === code);
    if (entry) {
      const authorChanged = author !== null && author !== entry.tableAuthor;
      const dmdChanged =
        dmd !== undefined && JSON.stringify(dmd) !== JSON.stringify(entry.dmd ?? null);
      if (authorChanged || dmdChanged) {
        await deps.updateEntry({
          ...entry,
          ...(authorChanged ? { tableAuthor: author } : {}),
          ...(dmdChanged ? { dmd } : {}),
        });
      }
    }
    return { rom, nvramPath: playSettingsNvramPath(data) };
  } catch (error) {
    deps.log('Failed to get solo play settings', { error: errorToText(error) });
    await deps.notifyError(t('errors.solo.playSettingsUnavailable', { code: 'SPSx1' }));
    return null;
  }
}

// The reported ROM of a GAMEINFO reply: the value of its third line's key=value pair.
export function gameInfoRom(payload: string): string {
  const line = payload.split('\n')[2] ?? '';
  const equals = line.indexOf('=');
  return equals < 0 ? '' : line.slice(equals + 1).trim();
}
