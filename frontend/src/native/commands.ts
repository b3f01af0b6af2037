// One wrapper per native command: positional parameters in, the exact argument object
// out, the command's promise back unchanged. Optional values go as null, never left out.
// The argument records and results are those of commands.json (command-contract.ts).
import { invoke, type Channel } from './bridge';
import type { CommandContract } from './command-contract';
import type {
  AnchorPosition,
  ColorDmdFormat,
  DiscordActivity,
  DownloadedColorFile,
  GamepadMappings,
  InstalledFileEntry,
  InstallNvramOptions,
  SoloLaunchOptions,
} from './types';

type CommandName = keyof CommandContract;
type CommandArgs<Name extends CommandName> = CommandContract[Name]['args'];

// A command called with exactly its declared record (none when it takes no arguments).
function call<Name extends CommandName>(
  name: Name,
  ...args: CommandArgs<Name> extends Record<string, never> ? [] : [CommandArgs<Name>]
): Promise<CommandContract[Name]['result']> {
  return invoke<CommandContract[Name]['result']>(name, args[0]);
}

const orNull = <T>(value: T | undefined): T | null => (value === undefined ? null : value);

export const nativeCommands = {
  startSoloGame: (
    romCode: string,
    tablePath: string,
    vpxTablesDir: string,
    vpxRomsDir: string,
    vpxBaseDir: string,
    manifestFilesJson: string,
    soloOverlayGameName: string,
    soloOverlayLine3?: string | null,
    skipInitialOverlay?: boolean | null,
    options?: SoloLaunchOptions | null,
    hudPosition?: AnchorPosition | null,
  ) =>
    call('start_solo_game', {
      romCode,
      tablePath,
      vpxTablesDir,
      vpxRomsDir,
      vpxBaseDir,
      manifestFilesJson,
      soloOverlayGameName,
      soloOverlayLine3: orNull(soloOverlayLine3),
      skipInitialOverlay: orNull(skipInitialOverlay),
      vpxVpmDir: orNull(options?.vpxVpmDir),
      dmd: orNull(options?.dmd),
      hudPosition: orNull(hudPosition),
    }),
  stopVpxPlay: () => call('stop_vpx_play'),
  setRamdumpSession: (nonce: string | null) => call('set_ramdump_session', { nonce }),
  clearRamdumpSession: () => call('clear_ramdump_session'),
  updateSoloOverlay: (line1: string, line2: string, line3: string) =>
    call('update_solo_overlay', { line1, line2, line3 }),
  setOverlaySessionId: (id: string | null) => call('set_overlay_session_id', { id }),
  showMatchWaitOverlay: (line1: string, line2: string, line3: string) =>
    call('show_match_wait_overlay', { line1, line2, line3 }),
  updateMatchWaitOverlay: (line1: string, line2: string, line3: string) =>
    call('update_match_wait_overlay', { line1, line2, line3 }),
  showMatchIngameOverlay: (line1: string, line2: string, line3: string, urgentLine2 = false) =>
    call('show_match_ingame_overlay', { line1, line2, line3, urgentLine2 }),
  updateMatchIngameOverlay: (line1: string, line2: string, line3: string, urgentLine2 = false) =>
    call('update_match_ingame_overlay', { line1, line2, line3, urgentLine2 }),
  closeMatchOverlays: () => call('close_match_overlays'),
  setDiscordActivity: (activity: DiscordActivity) =>
    call('set_discord_activity', {
      payload: {
        state: orNull(activity.state),
        details: orNull(activity.details),
        large_image: orNull(activity.largeImage),
        large_text: orNull(activity.largeText),
        small_image: orNull(activity.smallImage),
        small_text: orNull(activity.smallText),
      },
    }),
  syncGamepadMappings: (mappings: GamepadMappings) => call('sync_gamepad_mappings', { mappings }),
  listConnectedGamepads: () => call('list_connected_gamepads'),
  getGamepadDiagnostics: () => call('get_gamepad_diagnostics'),
  reloadVpxActionKeys: () => call('reload_vpx_action_keys'),
  writeTextFile: (path: string, contents: string) => call('write_text_file', { path, contents }),
  openDirectory: (path: string) => call('open_directory', { path }),
  installTavrix: (path: string, frameworkPath: string) =>
    call('install_tavrix', { path, frameworkPath }),
  writeTavrixVersion: (path: string, version: string | number) =>
    call('write_tavrix_version', { path, version: String(version) }),
  readTavrixVersion: (path: string) => call('read_tavrix_version', { path }),
  getFrameworkDllVersions: (path: string, files: string[]) =>
    call('get_framework_dll_versions', { path, files }),
  installNvram: (
    nvramPath: string,
    vpxBaseDir: string,
    romName: string,
    options: InstallNvramOptions = {},
  ) =>
    call('install_nvram', {
      nvramPath,
      vpxBaseDir,
      romName,
      keepSource: orNull(options.keepSource),
      cachePath: orNull(options.cachePath),
      emulator: orNull(options.emulator),
      vpxExecutable: orNull(options.vpxExecutable),
      nvramRelativePath: orNull(options.nvramRelativePath),
    }),
  verifyTablePlayFilesCommand: (
    manifestFilesJson: string,
    romName: string,
    vpxTablesDir: string,
    vpxRomsDir: string,
    vpxBaseDir: string | null,
  ) =>
    call('verify_table_play_files_command', {
      manifestFilesJson,
      romName,
      vpxTablesDir,
      vpxRomsDir,
      vpxBaseDir,
    }),
  // Null before any set-up: the reset still clears what the program made.
  resetSetup: (vpxBaseDir: string | null) => call('reset_setup', { vpxBaseDir }),
  openFrameworkDirectory: (vpxBaseDir: string) => call('open_framework_directory', { vpxBaseDir }),
  readVpxConfigIni: () => call('read_vpx_config_ini'),
  writeVpxConfigIni: (config: string) => call('write_vpx_config_ini', { config }),
  ensureVpxPlayerJoystickDisabled: () => call('ensure_vpx_player_joystick_disabled'),
  launchVpxExecutable: (vpxBaseDir: string) => call('launch_vpx_executable', { vpxBaseDir }),
  launchVpmSetupExecutable: (vpxVpmDir: string) =>
    call('launch_vpm_setup_executable', { vpxVpmDir }),
  listAvailableVideoModes: () => call('list_available_video_modes'),
  listDisplays: () => call('list_displays'),
  getDmdGeometry: (display?: number | null) =>
    call('get_dmd_geometry', { display: orNull(display) }),
  cachedColorDmd: (gameCode: string, version: string, format: ColorDmdFormat) =>
    call('cached_color_dmd', { gameCode, version, format }),
  storeColorDmd: (
    gameCode: string,
    version: string,
    format: ColorDmdFormat,
    files: DownloadedColorFile[],
  ) => call('store_color_dmd', { gameCode, version, format, files }),
  verifyPackageSignatureCommand: (packagePath: string) =>
    call('verify_package_signature_command', { packagePath }),
  installTable: (
    onProgress: Channel<number>,
    tablePath: string,
    vpxTablesDir: string,
    vpxRomsDir: string,
    vpxBaseDir: string | null,
  ) => call('install_table', { onProgress, tablePath, vpxTablesDir, vpxRomsDir, vpxBaseDir }),
  uninstallTable: (
    files: InstalledFileEntry[],
    vpxTablesDir: string,
    vpxRomsDir: string,
    vpxBaseDir: string | null,
  ) => call('uninstall_table', { files, vpxTablesDir, vpxRomsDir, vpxBaseDir }),
  getFileMd5: (path: string) => call('get_file_md5', { path }),
  isDirectoryValid: (directory: string) => call('is_directory_valid', { directory }),
  testVpxInstallation: (
    vpxBaseDir: string,
    vpxTablesDir: string,
    vpxVpmDir: string,
    vpxRomsDir: string,
  ) => call('test_vpx_installation', { vpxBaseDir, vpxTablesDir, vpxVpmDir, vpxRomsDir }),
  getVpinmameVersion: (vpxVpmDir: string) => call('get_vpinmame_version', { vpxVpmDir }),
};

export type NativeCommands = typeof nativeCommands;

// Served by the native side but never called by this page.
export const uncalledCommandNames = [
  'boot_vpx',
  'check_if_vpx_is_ready',
  'probe_vpinmame_for_game_infos',
  'list_available_screen_resolutions',
  'get_anti_tamper_report',
] as const satisfies readonly CommandName[];
