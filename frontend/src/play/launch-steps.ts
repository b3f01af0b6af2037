// The steps of a VPX launch that a solo game and a match game share, each wait through the
// launch's guard: the VPX folders, the check of the installed files beside the NVRAM reset,
// the DMD and HUD options, the listeners and the start's arguments.
import { errorToText } from '../lib/error-utils';
import { tableEmulator, type InstalledTable } from '../app-state/installation-manifest';
import type { AnchorPosition, DmdLaunchConfig } from '../native/types';
import type { NvramResetRequest, PlayLog } from '../install';
import type { Launch } from './launch-lifecycle';
import type { PlaySettings } from './play-settings';
import { nvramResetFor, type SoloLaunchArgs, type VpxFolders } from './vpx-launch';

export interface LaunchStepDeps {
  folders: () => Promise<VpxFolders>;
  resetNvram: (request: NvramResetRequest) => Promise<void>;
  verifyPlayFiles: (
    filesJson: string,
    rom: string,
    tables: string,
    roms: string,
    base: string | null,
  ) => Promise<unknown>;
  dmdLaunchFor: (
    entry: InstalledTable,
    vpmPath: string | null,
    log: PlayLog,
  ) => Promise<{ vpxVpmDir: string; dmd: DmdLaunchConfig } | null>;
  hudForLaunch: (code: string) => Promise<AnchorPosition | null>;
}

// The table of a launch and the play settings it launches with.
interface LaunchTable {
  entry: InstalledTable;
  settings: PlaySettings;
}

// The folders a launch needs before anything else: the tables and the ROMs.
type LaunchFolders = VpxFolders & { tables: string; roms: string };

export function readFolders(launch: Launch, deps: LaunchStepDeps): Promise<VpxFolders> {
  return launch.step(deps.folders());
}

export function hasPlayFolders(folders: VpxFolders): folders is LaunchFolders {
  return Boolean(folders.tables) && Boolean(folders.roms);
}

// Without the folder it needs, the emulator's NVRAM reset is skipped.
function resetNvram(
  deps: LaunchStepDeps,
  table: LaunchTable,
  folders: VpxFolders,
  log: PlayLog,
): Promise<void> {
  const emulator = tableEmulator(table.entry.files);
  const possible = emulator === 'vpinmame' ? Boolean(folders.vpm) : Boolean(folders.base);
  if (!possible) return Promise.resolve();
  return deps.resetNvram(nvramResetFor(table.entry, table.settings, folders, log));
}

// Why the files check stopped a launch: the installed files were rejected, or the NVRAM reset
// failed.
interface FilesRefusal {
  refused: 'files' | 'nvram';
  error: unknown;
  text: string;
}

function refusal(refused: FilesRefusal['refused'], error: unknown): FilesRefusal {
  return { refused, error, text: errorToText(error) };
}

// The NVRAM reset runs beside the check of the installed files and counts only once they
// passed; null when both did.
export function checkPlayFiles(
  launch: Launch,
  deps: LaunchStepDeps,
  table: LaunchTable,
  folders: LaunchFolders,
  log: PlayLog,
): Promise<FilesRefusal | null> {
  const nvram = resetNvram(deps, table, folders, log);
  nvram.catch(() => undefined);
  const { rom } = table.settings;
  const filesJson = JSON.stringify(table.entry.files);
  const checked = deps
    .verifyPlayFiles(filesJson, rom, folders.tables, folders.roms, folders.base)
    .then(
      () =>
        nvram.then(
          () => null,
          (error: unknown) => refusal('nvram', error),
        ),
      (error: unknown) => refusal('files', error),
    );
  return launch.step(checked);
}

type LaunchOptions = Pick<SoloLaunchArgs, 'vpxVpmDir' | 'dmd' | 'hudPosition'>;

// The DMD settings and the HUD anchor of the table.
export async function launchOptions(
  launch: Launch,
  deps: LaunchStepDeps,
  entry: InstalledTable,
  vpm: string | null,
  log: PlayLog,
): Promise<LaunchOptions> {
  const [dmd, hudPosition] = await launch.step(
    Promise.all([deps.dmdLaunchFor(entry, vpm, log), deps.hudForLaunch(entry.code)]),
  );
  return { vpxVpmDir: dmd?.vpxVpmDir ?? null, dmd: dmd?.dmd ?? null, hudPosition };
}

interface VpxHandlers {
  ready: () => void;
  gameInfo: (payload: unknown) => void;
  ended: () => void;
}

// Registered before the start, so that no event of this launch is missed.
export async function listenForVpx(launch: Launch, handlers: VpxHandlers): Promise<void> {
  await launch.once('ready', 'VPX_READY', handlers.ready);
  await launch.once('gameInfo', 'VPX_GAMEINFO', handlers.gameInfo);
  await launch.once('ended', 'VPX_SOLO_ENDED', handlers.ended);
}

interface LaunchOverlay {
  gameName: string;
  line3: string | null;
  skipInitial: boolean | null;
}

export function launchArgs(
  table: LaunchTable,
  tablePath: string,
  folders: LaunchFolders & { base: string },
  options: LaunchOptions,
  overlay: LaunchOverlay,
): SoloLaunchArgs {
  return {
    romCode: table.settings.rom,
    tablePath,
    vpxTablesDir: folders.tables,
    vpxRomsDir: folders.roms,
    vpxBaseDir: folders.base,
    manifestFilesJson: JSON.stringify(table.entry.files),
    soloOverlayGameName: overlay.gameName,
    soloOverlayLine3: overlay.line3,
    skipInitialOverlay: overlay.skipInitial,
    ...options,
  };
}
