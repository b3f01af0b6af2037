// Puts the release's NVRAM in place before a launch: from the local cache when it holds
// one, else downloaded from the web API (and kept in the cache for the next game).
import { api } from '../api/client';
import { apiData } from '../api/api-data';
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import { exists } from '../native/fs';
import { appDataDir, appLocalDataDir, join } from '../native/path';
import type { Emulator, InstallNvramOptions } from '../native/types';
import { downloadFile } from './download';
import { nvramCacheFileName, nvramDownloadName } from './local-files';

export type PlayLog = (message: string, data?: Record<string, unknown>) => void;

export interface NvramResetRequest {
  gameCode: string;
  version: string;
  rom: string;
  // Only a VPinMAME table's reset reads it: a Zentolo table may have no VPinMAME folder.
  vpmDir: string | null;
  emulator: Emulator;
  vpxExecutable: string | null;
  nvramPath: string | null;
  log: PlayLog;
}

export interface NvramDeps {
  cacheFile: (name: string) => Promise<string>;
  downloadTarget: (rom: string) => Promise<string>;
  exists: (path: string) => Promise<boolean>;
  nvramLink: (gameCode: string) => Promise<string | null>;
  download: (url: string, path: string) => Promise<string>;
  installNvram: (
    nvramPath: string,
    vpxBaseDir: string,
    romName: string,
    options: InstallNvramOptions,
  ) => Promise<unknown>;
}

function isNotFound(error: unknown): boolean {
  const response = (error as { response?: { status?: unknown } } | null)?.response;
  return response?.status === 404;
}

const shellNvramDeps: NvramDeps = {
  cacheFile: async (name) => join(await appLocalDataDir(), 'nvram', name),
  downloadTarget: async (rom) =>
    join(await appDataDir(), 'tmp', nvramDownloadName(rom, crypto.randomUUID())),
  exists: (path) => exists(path),
  nvramLink: async (gameCode) => {
    try {
      const answer = apiData<{ signedUrlLink?: unknown }>(
        await api.call('v1.games.latest_release_nvram', { params: { code: gameCode } }),
      );
      return typeof answer.signedUrlLink === 'string' && answer.signedUrlLink !== ''
        ? answer.signedUrlLink
        : null;
    } catch (error) {
      if (isNotFound(error)) return null;
      throw error;
    }
  },
  download: (url, path) => downloadFile('nvram', url, path),
  installNvram: (nvramPath, vpxBaseDir, romName, options) =>
    nativeCommands.installNvram(nvramPath, vpxBaseDir, romName, options),
};

export async function resetNvram(
  request: NvramResetRequest,
  deps: NvramDeps = shellNvramDeps,
): Promise<void> {
  const { rom, emulator, log } = request;
  if (emulator === 'zentolo' && request.nvramPath === null) {
    log('No NVRAM path on this Zentolo release, launching without reset', { rom });
    return;
  }
  const vpmDir = request.vpmDir ?? '';
  const extra: InstallNvramOptions = {
    emulator,
    vpxExecutable: request.vpxExecutable,
    ...(emulator === 'zentolo' ? { nvramRelativePath: request.nvramPath } : {}),
  };
  const cache = await deps.cacheFile(nvramCacheFileName(request.gameCode, request.version, rom));
  const cached = await deps.exists(cache).catch(() => false);
  if (cached) {
    try {
      await deps.installNvram(cache, vpmDir, rom, { keepSource: true, ...extra });
      log('NVRAM reset from local cache', { rom, emulator });
      return;
    } catch (error) {
      log('NVRAM cache copy failed, downloading again', { error: errorToText(error) });
    }
  }
  const link = await deps.nvramLink(request.gameCode);
  if (link === null) {
    log('No NVRAM on the server for this release, launching without reset', { rom });
    return;
  }
  const target = await deps.download(link, await deps.downloadTarget(rom));
  await deps.installNvram(target, vpmDir, rom, { cachePath: cache, ...extra });
  log('NVRAM downloaded and cached', { rom, emulator });
}
