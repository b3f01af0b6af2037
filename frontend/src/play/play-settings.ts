// A table's play settings as the solo launch takes them: the ROM and the NVRAM path; the
// author and DMD settings refresh the manifest.
import type { SoloPlaySettings } from '../api/solo-play-settings';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import type { InstalledTable } from '../app-state/installation-manifest';

export interface PlaySettings {
  rom: string;
  nvramPath: string | null;
}

interface PlaySettingsDeps {
  fetch: (code: string) => Promise<SoloPlaySettings>;
  manifest: () => readonly InstalledTable[];
  updateEntry: (entry: InstalledTable) => Promise<void>;
  notifyError: (text: string) => Promise<void>;
  log: (message: string, data?: Record<string, unknown>) => void;
}

export async function loadPlaySettings(
  code: string,
  deps: PlaySettingsDeps,
): Promise<PlaySettings | null> {
  try {
    const { rom, tableAuthor: author, dmd, nvramPath } = await deps.fetch(code);
    if (rom === null) {
      await deps.notifyError(t('errors.solo.playSettingsUnavailable', { code: 'SPSx0' }));
      return null;
    }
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
    return { rom, nvramPath };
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
