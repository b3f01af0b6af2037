// One wrapper per native command: positional parameters in, the exact argument object
// out, the command's promise back unchanged. Optional values go as null, never left out.
import { invoke } from './bridge';
import type {
  AnchorPosition,
  BindingValue,
  ColorDmdFormat,
  ConnectedPad,
  DiscordActivity,
  DisplayInfo,
  DmdGeometry,
  DownloadedColorFile,
  GamepadDiagnostics,
  InstallNvramOptions,
  JoystickFixResult,
  ResetSetupResult,
  SoloLaunchOptions,
  VideoMode,
} from './types';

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
    invoke<null>('start_solo_game', {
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
  stopVpxPlay: () => invoke<null>('stop_vpx_play'),
  setRamdumpSession: (nonce: string | null) => invoke<number>('set_ramdump_session', { nonce }),
  clearRamdumpSession: () => invoke<null>('clear_ramdump_session'),
  updateSoloOverlay: (line1: string, line2: string, line3: string) =>
    invoke<null>('update_solo_overlay', { line1, line2, line3 }),
  setOverlaySessionId: (id: string | null) => invoke<null>('set_overlay_session_id', { id }),
  showMatchWaitOverlay: (line1: string, line2: string, line3: string) =>
    invoke<null>('show_match_wait_overlay', { line1, line2, line3 }),
  updateMatchWaitOverlay: (line1: string, line2: string, line3: string) =>
    invoke<null>('update_match_wait_overlay', { line1, line2, line3 }),
  showMatchIngameOverlay: (line1: string, line2: string, line3: string, urgentLine2 = false) =>
    invoke<null>('show_match_ingame_overlay', { line1, line2, line3, urgentLine2 }),
  updateMatchIngameOverlay: (line1: string, line2: string, line3: string, urgentLine2 = false) =>
    invoke<null>('update_match_ingame_overlay', { line1, line2, line3, urgentLine2 }),
  closeMatchOverlays: () => invoke<null>('close_match_overlays'),
  setDiscordActivity: (activity: DiscordActivity) =>
    invoke<null>('set_discord_activity', {
      payload: {
        state: orNull(activity.state),
        details: orNull(activity.details),
        large_image: orNull(activity.largeImage),
        large_text: orNull(activity.largeText),
        small_image: orNull(activity.smallImage),
        small_text: orNull(activity.smallText),
      },
    }),
  syncGamepadMappings: (mappings: Record<string, Record<string, BindingValue>>) =>
    invoke<null>('sync_gamepad_mappings', { mappings }),
  listConnectedGamepads: () => invoke<ConnectedPad[]>('list_connected_gamepads'),
  getGamepadDiagnostics: () => invoke<GamepadDiagnostics>('get_gamepad_diagnostics'),
  reloadVpxActionKeys: () => invoke<null>('reload_vpx_action_keys'),
  writeTextFile: (path: string, contents: string) =>
    invoke<null>('write_text_file', { path, contents }),
  openDirectory: (path: string) => invoke<null>('open_directory', { path }),
  installTavrix: (path: string, frameworkPath: string) =>
    invoke<null>('install_tavrix', { path, frameworkPath }),
  writeTavrixVersion: (path: string, version: string | number) =>
    invoke<null>('write_tavrix_version', { path, version: String(version) }),
  readTavrixVersion: (path: string) => invoke<number | null>('read_tavrix_version', { path }),
  getFrameworkDllVersions: (path: string, files: string[]) =>
    invoke<(string | null)[]>('get_framework_dll_versions', { path, files }),
  installNvram: (
    nvramPath: string,
    vpxBaseDir: string,
    romName: string,
    options: InstallNvramOptions = {},
  ) =>
    invoke<null>('install_nvram', {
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
    invoke<null>('verify_table_play_files_command', {
      manifestFilesJson,
      romName,
      vpxTablesDir,
      vpxRomsDir,
      vpxBaseDir,
    }),
  // Null before any set-up: the reset still clears what the program made.
  resetSetup: (vpxBaseDir: string | null) =>
    invoke<ResetSetupResult>('reset_setup', { vpxBaseDir }),
  openFrameworkDirectory: (vpxBaseDir: string) =>
    invoke<null>('open_framework_directory', { vpxBaseDir }),
  readVpxConfigIni: () => invoke<string>('read_vpx_config_ini'),
  writeVpxConfigIni: (config: string) => invoke<null>('write_vpx_config_ini', { config }),
  ensureVpxPlayerJoystickDisabled: () =>
    invoke<JoystickFixResult>('ensure_vpx_player_joystick_disabled'),
  launchVpxExecutable: (vpxBaseDir: string) =>
    invoke<null>('launch_vpx_executable', { vpxBaseDir }),
  launchVpmSetupExecutable: (vpxVpmDir: string) =>
    invoke<null>('launch_vpm_setup_executable', { vpxVpmDir }),
  listAvailableVideoModes: () => invoke<VideoMode[]>('list_available_video_modes'),
  listDisplays: () => invoke<DisplayInfo[]>('list_displays'),
  getDmdGeometry: (display?: number | null) =>
    invoke<DmdGeometry>('get_dmd_geometry', { display: orNull(display) }),
  cachedColorDmd: (gameCode: string, version: string, format: ColorDmdFormat) =>
    invoke<string | null>('cached_color_dmd', { gameCode, version, format }),
  storeColorDmd: (
    gameCode: string,
    version: string,
    format: ColorDmdFormat,
    files: DownloadedColorFile[],
  ) => invoke<string>('store_color_dmd', { gameCode, version, format, files }),
};

export type NativeCommands = typeof nativeCommands;

// Called by their views straight through the bridge, with the arguments their Parts give.
export const directCommandNames = [
  'install_table',
  'verify_package_signature_command',
  'uninstall_table',
  'get_file_md5',
  'is_directory_valid',
  'test_vpx_installation',
  'get_vpinmame_version',
] as const;

// Served by the native side but never called by this page.
export const uncalledCommandNames = [
  'boot_vpx',
  'check_if_vpx_is_ready',
  'probe_vpinmame_for_game_infos',
  'list_available_screen_resolutions',
  'get_anti_tamper_report',
] as const;
