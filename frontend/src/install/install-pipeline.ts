// One table install: the game and its release from the web API, the package downloaded
// into the Temp folder, its signature checked, the files installed, the manifest entry kept.
import { api } from '../api/client';
import { apiData } from '../api/api-data';
import { t } from '../i18n';
import type { InstalledTable } from '../app-state/installation-manifest';
import { Channel } from '../native/bridge';
import { nativeCommands } from '../native/commands';
import { remove } from '../native/fs';
import { join, tempDir } from '../native/path';
import type { PackageManifest, SignatureCheckResult } from '../native/types';
import { normalizeTableDmd } from '../placement/table-dmd';
import { getConfig } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { downloadFile } from './download';
import { packageFileName } from './local-files';

type InstallState =
  'initializing' | 'fetchingInfo' | 'downloading' | 'verifying' | 'installing' | 'success';

export interface InstallCallbacks {
  onStateChange?: (state: InstallState) => void;
  onProgress?: (percent: number) => void;
  // What the installation waits for (a folder another one holds), in the native side's words.
  onNotice?: (text: string) => void;
}

interface CatalogueGame {
  code?: string;
  name?: string;
  brand?: { name?: string } | null;
  releaseYear?: number | string | null;
  logo?: string | null;
}

interface LatestRelease {
  url: string;
  version?: string;
  tableAuthor?: string | null;
  dmd?: unknown;
}

export interface PipelineDeps {
  settings: () => Promise<{ tables: string | null; roms: string | null; base: string | null }>;
  fetchGame: (gameId: string) => Promise<CatalogueGame>;
  fetchRelease: (gameId: string) => Promise<LatestRelease>;
  packagePath: (code: string) => Promise<string>;
  download: (url: string, path: string, onPercent: (percent: number) => void) => Promise<string>;
  remove: (path: string) => Promise<void>;
  verify: (packagePath: string) => Promise<SignatureCheckResult>;
  install: (
    args: {
      tablePath: string;
      vpxTablesDir: string;
      vpxRomsDir: string;
      vpxBaseDir: string | null;
    },
    onProgress: (percent: number) => void,
    onNotice: (text: string) => void,
  ) => Promise<PackageManifest>;
  addToManifest: (entry: InstalledTable) => Promise<void>;
}

function manifestEntryFor(
  game: CatalogueGame,
  release: LatestRelease,
  result: PackageManifest,
): InstalledTable {
  const year = game.releaseYear;
  return {
    code: game.code ?? '',
    name: game.name ?? '',
    brand: game.brand?.name ?? '',
    year: year === undefined || year === null ? '' : String(year),
    version: release.version ?? '',
    image: game.logo ?? '',
    tableAuthor: typeof release.tableAuthor === 'string' ? release.tableAuthor : null,
    dmd: normalizeTableDmd(release.dmd),
    hasNvram: false,
    files: result.files.map((file) => ({
      software: file.software,
      subset: file.subset,
      filename: file.originalFilename,
      md5: file.md5,
    })),
  };
}

export async function runInstallPipeline(
  gameId: string,
  callbacks: InstallCallbacks,
  deps: PipelineDeps = shellPipelineDeps,
): Promise<PackageManifest> {
  const { tables, roms, base } = await deps.settings();
  if (!tables || !roms) throw new Error(t('errors.store.vpxDirsNotConfigured'));
  callbacks.onStateChange?.('fetchingInfo');
  const [game, release] = await Promise.all([deps.fetchGame(gameId), deps.fetchRelease(gameId)]);

  callbacks.onStateChange?.('downloading');
  callbacks.onProgress?.(0);
  const path = await deps.packagePath(game.code ?? gameId);
  await deps.download(release.url, path, (percent) => callbacks.onProgress?.(percent));

  callbacks.onStateChange?.('verifying');
  let check: SignatureCheckResult;
  try {
    check = await deps.verify(path);
  } catch (error) {
    await deps.remove(path).catch(() => undefined);
    throw error;
  }
  if (!check.success) {
    await deps.remove(path).catch(() => undefined);
    throw new Error(check.error ?? t('dialogs.install.states.verifyFailed'));
  }

  callbacks.onStateChange?.('installing');
  callbacks.onProgress?.(0);
  let result: PackageManifest;
  try {
    result = await deps.install(
      { tablePath: path, vpxTablesDir: tables, vpxRomsDir: roms, vpxBaseDir: base },
      (percent) => callbacks.onProgress?.(percent),
      (text) => callbacks.onNotice?.(text),
    );
  } catch (error) {
    await deps.remove(path).catch(() => undefined);
    throw error;
  }
  await deps.addToManifest(manifestEntryFor(game, release, result));
  return result;
}

const shellPipelineDeps: PipelineDeps = {
  settings: async () => {
    const [tables, roms, base] = await Promise.all([
      getConfig('vpx_tables_dir'),
      getConfig('vpx_roms_dir'),
      getConfig('vpx_base_dir'),
    ]);
    return { tables, roms, base };
  },
  fetchGame: async (gameId) =>
    apiData<CatalogueGame>(await api.call('v1.games.show', { params: { id: gameId } })),
  fetchRelease: async (gameId) => {
    const release = apiData<LatestRelease>(
      await api.call('v1.games.latest_release', { params: { id: gameId } }),
    );
    if (typeof release.url !== 'string' || release.url === '') {
      throw new Error(t('dialogs.install.states.installFailed'));
    }
    return release as LatestRelease;
  },
  packagePath: async (code) => join(await tempDir(), packageFileName(code, crypto.randomUUID())),
  download: (url, path, onPercent) => downloadFile('table', url, path, onPercent),
  remove: (path) => remove(path),
  verify: (packagePath) => nativeCommands.verifyPackageSignatureCommand(packagePath),
  install: async (args, onProgress, onNotice) => {
    // Percentages, and a text while the installation waits for its folders.
    const channel = new Channel<number>((value: unknown) => {
      if (typeof value === 'number') onProgress(value);
      else if (typeof value === 'string') onNotice(value);
    });
    try {
      return await nativeCommands.installTable(
        channel,
        args.tablePath,
        args.vpxTablesDir,
        args.vpxRomsDir,
        args.vpxBaseDir,
      );
    } finally {
      channel.close();
    }
  },
  addToManifest: (entry) => useAppState().addTableToInstallationManifest(entry),
};
