// What a VPX launch takes, the same for a solo game and a match game: the VPX folders of the
// settings, the NVRAM reset of the table's release and the arguments of start_solo_game.
import { readVpxPaths } from '../boot';
import { tableEmulator, type InstalledTable } from '../app-state/installation-manifest';
import { nativeCommands } from '../native/commands';
import type { AnchorPosition, DmdLaunchConfig } from '../native/types';
import type { NvramResetRequest, PlayLog } from '../install';
import type { PlaySettings } from './play-settings';

export interface VpxFolders {
  tables: string | null;
  roms: string | null;
  vpm: string | null;
  base: string | null;
}

export async function readVpxFolders(): Promise<VpxFolders> {
  const paths = await readVpxPaths();
  return {
    tables: paths.vpxTablesDir,
    roms: paths.vpxRomsDir,
    vpm: paths.vpxVpmDir,
    base: paths.vpxBaseDir,
  };
}

export function nvramResetFor(
  entry: InstalledTable,
  settings: PlaySettings,
  folders: Pick<VpxFolders, 'vpm' | 'base'>,
  log: PlayLog,
): NvramResetRequest {
  return {
    gameCode: entry.code,
    version: entry.version,
    rom: settings.rom,
    vpmDir: folders.vpm,
    emulator: tableEmulator(entry.files),
    vpxExecutable: folders.base,
    nvramPath: settings.nvramPath,
    log,
  };
}

export interface SoloLaunchArgs {
  romCode: string;
  tablePath: string;
  vpxTablesDir: string;
  vpxRomsDir: string;
  vpxBaseDir: string;
  manifestFilesJson: string;
  soloOverlayGameName: string;
  // A match game shows its own overlays: no solo overlay line, none at the start.
  soloOverlayLine3: string | null;
  skipInitialOverlay: boolean | null;
  vpxVpmDir: string | null;
  dmd: DmdLaunchConfig | null;
  hudPosition: AnchorPosition | null;
}

export function startVpxGame(args: SoloLaunchArgs): Promise<unknown> {
  return nativeCommands.startSoloGame(
    args.romCode,
    args.tablePath,
    args.vpxTablesDir,
    args.vpxRomsDir,
    args.vpxBaseDir,
    args.manifestFilesJson,
    args.soloOverlayGameName,
    args.soloOverlayLine3,
    args.skipInitialOverlay,
    { vpxVpmDir: args.vpxVpmDir, dmd: args.dmd },
    args.hudPosition,
  );
}
