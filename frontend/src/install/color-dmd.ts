// The Color DMD set of a table: from the native cache when it holds the release's version,
// else downloaded file by file and handed to the cache.
import { api } from '../api/client';
import { apiData } from '../api/api-data';
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import { remove } from '../native/fs';
import { appDataDir, join } from '../native/path';
import type { ColorDmdFormat, DownloadedColorFile } from '../native/types';
import type { ColorChoice } from '../placement/table-dmd';
import { downloadFile } from './download';
import { colorDmdDownloadName, colorDmdFileNames } from './local-files';
import type { PlayLog } from './nvram-reset';

interface ColorDmdAnswer {
  format?: unknown;
  version?: unknown;
  files?: { name?: unknown; signedUrlLink?: unknown }[];
}

export interface ColorDmdDeps {
  cached: (gameCode: string, version: string, format: ColorDmdFormat) => Promise<string | null>;
  describe: (gameCode: string) => Promise<ColorDmdAnswer>;
  downloadTarget: (name: string) => Promise<string>;
  download: (url: string, path: string) => Promise<string>;
  remove: (path: string) => Promise<void>;
  store: (
    gameCode: string,
    version: string,
    format: ColorDmdFormat,
    files: DownloadedColorFile[],
  ) => Promise<string>;
}

const shellColorDmdDeps: ColorDmdDeps = {
  cached: (gameCode, version, format) => nativeCommands.cachedColorDmd(gameCode, version, format),
  describe: async (gameCode) =>
    apiData<ColorDmdAnswer>(
      await api.call('v1.games.latest_release_colordmd', { params: { code: gameCode } }),
    ),
  downloadTarget: async (name) =>
    join(await appDataDir(), 'tmp', colorDmdDownloadName(crypto.randomUUID(), name)),
  download: (url, path) => downloadFile('colorDmd', url, path),
  remove: (path) => remove(path),
  store: (gameCode, version, format, files) =>
    nativeCommands.storeColorDmd(gameCode, version, format, files),
};

const isAccepted = (name: string) => (colorDmdFileNames as readonly string[]).includes(name);

export async function fetchColorDmd(
  request: { gameCode: string; color: ColorChoice; log: PlayLog },
  deps: ColorDmdDeps = shellColorDmdDeps,
): Promise<string> {
  const { gameCode, color, log } = request;
  const cached = await deps.cached(gameCode, color.version, color.format);
  if (typeof cached === 'string' && cached !== '') return cached;

  const answer = await deps.describe(gameCode);
  const links = Array.isArray(answer.files) ? answer.files : [];
  if (links.length === 0) throw new Error('Color DMD links not found');
  const format = answer.format;
  if (format !== 'pac' && format !== 'vni') {
    throw new Error(`Unknown Color DMD format ${errorToText(format)}`);
  }
  const downloaded: DownloadedColorFile[] = [];
  try {
    for (const link of links) {
      const name = typeof link.name === 'string' ? link.name : '';
      if (!isAccepted(name)) throw new Error(`Unexpected Color DMD file ${name}`);
      const url = typeof link.signedUrlLink === 'string' ? link.signedUrlLink : '';
      const path = await deps.downloadTarget(name);
      downloaded.push({ name, path });
      await deps.download(url, path);
    }
    const version = typeof answer.version === 'string' ? answer.version : color.version;
    const folder = await deps.store(gameCode, version, format, downloaded);
    log('Color DMD downloaded and cached', { gameCode, format });
    return folder;
  } catch (error) {
    await Promise.all(downloaded.map((file) => deps.remove(file.path).catch(() => undefined)));
    throw error;
  }
}
