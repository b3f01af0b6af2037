import { describe, expect, it, vi } from 'vitest';
import { directCommandNames, nativeCommands, uncalledCommandNames } from './commands';
import { createFakeShim } from './fake-shim';
import { errorToText } from '../lib/error-utils';
import dispatchSource from '../../../src/lib_dispatch.cpp?raw';

type Call = { cmd: string; args: Record<string, unknown> | undefined };

function record(run: (commands: typeof nativeCommands) => Promise<unknown>): Promise<Call> {
  const shim = createFakeShim();
  vi.stubGlobal('__TAVRIX__', shim);
  return run(nativeCommands).then(() => {
    const call = shim.calls[0];
    if (call === undefined) throw new Error('no call made');
    return call;
  });
}

const dmd = {
  enabled: true,
  x: 0,
  y: 0,
  ini: {},
  colorDir: null,
  display: null,
  emulator: 'vpinmame' as const,
};

const cases: {
  name: string;
  run: (c: typeof nativeCommands) => Promise<unknown>;
  cmd: string;
  args?: Record<string, unknown>;
}[] = [
  {
    name: 'start_solo_game without the optional parameters',
    run: (c) => c.startSoloGame('rom', 't.vpx', '/t', '/r', '/b/VPinballX64.exe', '[]', 'Game'),
    cmd: 'start_solo_game',
    args: {
      romCode: 'rom',
      tablePath: 't.vpx',
      vpxTablesDir: '/t',
      vpxRomsDir: '/r',
      vpxBaseDir: '/b/VPinballX64.exe',
      manifestFilesJson: '[]',
      soloOverlayGameName: 'Game',
      soloOverlayLine3: null,
      skipInitialOverlay: null,
      vpxVpmDir: null,
      dmd: null,
      hudPosition: null,
    },
  },
  {
    name: 'start_solo_game with every parameter',
    run: (c) =>
      c.startSoloGame(
        'rom',
        't',
        'a',
        'b',
        'c',
        'm',
        'G',
        'L3',
        true,
        { vpxVpmDir: '/v/Setup64.exe', dmd },
        { x: 1, y: 0, display: 2 },
      ),
    cmd: 'start_solo_game',
    args: {
      romCode: 'rom',
      tablePath: 't',
      vpxTablesDir: 'a',
      vpxRomsDir: 'b',
      vpxBaseDir: 'c',
      manifestFilesJson: 'm',
      soloOverlayGameName: 'G',
      soloOverlayLine3: 'L3',
      skipInitialOverlay: true,
      vpxVpmDir: '/v/Setup64.exe',
      dmd,
      hudPosition: { x: 1, y: 0, display: 2 },
    },
  },
  { name: 'stop_vpx_play', run: (c) => c.stopVpxPlay(), cmd: 'stop_vpx_play' },
  {
    name: 'set_ramdump_session',
    run: (c) => c.setRamdumpSession('n'),
    cmd: 'set_ramdump_session',
    args: { nonce: 'n' },
  },
  {
    name: 'clear_ramdump_session',
    run: (c) => c.clearRamdumpSession(),
    cmd: 'clear_ramdump_session',
  },
  {
    name: 'update_solo_overlay',
    run: (c) => c.updateSoloOverlay('a', 'b', 'c'),
    cmd: 'update_solo_overlay',
    args: { line1: 'a', line2: 'b', line3: 'c' },
  },
  {
    name: 'set_overlay_session_id',
    run: (c) => c.setOverlaySessionId(null),
    cmd: 'set_overlay_session_id',
    args: { id: null },
  },
  {
    name: 'show_match_wait_overlay',
    run: (c) => c.showMatchWaitOverlay('a', 'b', 'c'),
    cmd: 'show_match_wait_overlay',
    args: { line1: 'a', line2: 'b', line3: 'c' },
  },
  {
    name: 'update_match_wait_overlay',
    run: (c) => c.updateMatchWaitOverlay('a', 'b', 'c'),
    cmd: 'update_match_wait_overlay',
    args: { line1: 'a', line2: 'b', line3: 'c' },
  },
  {
    name: 'show_match_ingame_overlay with three lines',
    run: (c) => c.showMatchIngameOverlay('a', 'b', 'c'),
    cmd: 'show_match_ingame_overlay',
    args: { line1: 'a', line2: 'b', line3: 'c', urgentLine2: false },
  },
  {
    name: 'update_match_ingame_overlay urgent',
    run: (c) => c.updateMatchIngameOverlay('a', 'b', 'c', true),
    cmd: 'update_match_ingame_overlay',
    args: { line1: 'a', line2: 'b', line3: 'c', urgentLine2: true },
  },
  { name: 'close_match_overlays', run: (c) => c.closeMatchOverlays(), cmd: 'close_match_overlays' },
  {
    name: 'set_discord_activity renames the fields',
    run: (c) => c.setDiscordActivity({ largeImage: 'default' }),
    cmd: 'set_discord_activity',
    args: {
      payload: {
        state: null,
        details: null,
        large_image: 'default',
        large_text: null,
        small_image: null,
        small_text: null,
      },
    },
  },
  {
    name: 'sync_gamepad_mappings',
    run: (c) => c.syncGamepadMappings({ pad: { South: 'LFlipKey' } }),
    cmd: 'sync_gamepad_mappings',
    args: { mappings: { pad: { South: 'LFlipKey' } } },
  },
  {
    name: 'list_connected_gamepads',
    run: (c) => c.listConnectedGamepads(),
    cmd: 'list_connected_gamepads',
  },
  {
    name: 'get_gamepad_diagnostics',
    run: (c) => c.getGamepadDiagnostics(),
    cmd: 'get_gamepad_diagnostics',
  },
  {
    name: 'reload_vpx_action_keys',
    run: (c) => c.reloadVpxActionKeys(),
    cmd: 'reload_vpx_action_keys',
  },
  {
    name: 'write_text_file',
    run: (c) => c.writeTextFile('/p', 'x'),
    cmd: 'write_text_file',
    args: { path: '/p', contents: 'x' },
  },
  {
    name: 'open_directory',
    run: (c) => c.openDirectory('/p'),
    cmd: 'open_directory',
    args: { path: '/p' },
  },
  {
    name: 'install_tavrix',
    run: (c) => c.installTavrix('/p', '/f'),
    cmd: 'install_tavrix',
    args: { path: '/p', frameworkPath: '/f' },
  },
  {
    name: 'write_tavrix_version as text',
    run: (c) => c.writeTavrixVersion('/f', 12),
    cmd: 'write_tavrix_version',
    args: { path: '/f', version: '12' },
  },
  {
    name: 'read_tavrix_version',
    run: (c) => c.readTavrixVersion('/f'),
    cmd: 'read_tavrix_version',
    args: { path: '/f' },
  },
  {
    name: 'get_framework_dll_versions',
    run: (c) => c.getFrameworkDllVersions('/f', ['a.dll']),
    cmd: 'get_framework_dll_versions',
    args: { path: '/f', files: ['a.dll'] },
  },
  {
    name: 'install_nvram with no options',
    run: (c) => c.installNvram('/n', '/v/Setup64.exe', 'afm'),
    cmd: 'install_nvram',
    args: {
      nvramPath: '/n',
      vpxBaseDir: '/v/Setup64.exe',
      romName: 'afm',
      keepSource: null,
      cachePath: null,
      emulator: null,
      vpxExecutable: null,
      nvramRelativePath: null,
    },
  },
  {
    name: 'install_nvram with options',
    run: (c) => c.installNvram('/n', '/v', 'afm', { keepSource: true, emulator: 'zentolo' }),
    cmd: 'install_nvram',
    args: {
      nvramPath: '/n',
      vpxBaseDir: '/v',
      romName: 'afm',
      keepSource: true,
      cachePath: null,
      emulator: 'zentolo',
      vpxExecutable: null,
      nvramRelativePath: null,
    },
  },
  {
    name: 'verify_table_play_files_command',
    run: (c) => c.verifyTablePlayFilesCommand('[]', 'afm', '/t', '/r', '/b'),
    cmd: 'verify_table_play_files_command',
    args: {
      manifestFilesJson: '[]',
      romName: 'afm',
      vpxTablesDir: '/t',
      vpxRomsDir: '/r',
      vpxBaseDir: '/b',
    },
  },
  {
    name: 'reset_setup',
    run: (c) => c.resetSetup('/b'),
    cmd: 'reset_setup',
    args: { vpxBaseDir: '/b' },
  },
  {
    name: 'open_framework_directory',
    run: (c) => c.openFrameworkDirectory('/b'),
    cmd: 'open_framework_directory',
    args: { vpxBaseDir: '/b' },
  },
  { name: 'read_vpx_config_ini', run: (c) => c.readVpxConfigIni(), cmd: 'read_vpx_config_ini' },
  {
    name: 'write_vpx_config_ini',
    run: (c) => c.writeVpxConfigIni('[Player]'),
    cmd: 'write_vpx_config_ini',
    args: { config: '[Player]' },
  },
  {
    name: 'ensure_vpx_player_joystick_disabled',
    run: (c) => c.ensureVpxPlayerJoystickDisabled(),
    cmd: 'ensure_vpx_player_joystick_disabled',
  },
  {
    name: 'launch_vpx_executable',
    run: (c) => c.launchVpxExecutable('/b'),
    cmd: 'launch_vpx_executable',
    args: { vpxBaseDir: '/b' },
  },
  {
    name: 'launch_vpm_setup_executable',
    run: (c) => c.launchVpmSetupExecutable('/v'),
    cmd: 'launch_vpm_setup_executable',
    args: { vpxVpmDir: '/v' },
  },
  {
    name: 'list_available_video_modes',
    run: (c) => c.listAvailableVideoModes(),
    cmd: 'list_available_video_modes',
  },
  { name: 'list_displays', run: (c) => c.listDisplays(), cmd: 'list_displays' },
  {
    name: 'get_dmd_geometry without a display',
    run: (c) => c.getDmdGeometry(),
    cmd: 'get_dmd_geometry',
    args: { display: null },
  },
  {
    name: 'get_dmd_geometry with a display',
    run: (c) => c.getDmdGeometry(1),
    cmd: 'get_dmd_geometry',
    args: { display: 1 },
  },
  {
    name: 'cached_color_dmd',
    run: (c) => c.cachedColorDmd('afm', '1', 'pac'),
    cmd: 'cached_color_dmd',
    args: { gameCode: 'afm', version: '1', format: 'pac' },
  },
  {
    name: 'store_color_dmd',
    run: (c) => c.storeColorDmd('afm', '1', 'vni', [{ name: 'pin2dmd.vni', path: '/x' }]),
    cmd: 'store_color_dmd',
    args: {
      gameCode: 'afm',
      version: '1',
      format: 'vni',
      files: [{ name: 'pin2dmd.vni', path: '/x' }],
    },
  },
];

describe('native command wrappers', () => {
  for (const c of cases) {
    it(`sends ${c.name}`, async () => {
      const call = await record(c.run);
      expect(call.cmd).toBe(c.cmd);
      expect(call.args).toEqual(c.args);
      // Key order is part of the contract for the records the native side decodes.
      if (c.args) expect(Object.keys(call.args ?? {})).toEqual(Object.keys(c.args));
    });
  }

  it('hands a rejection back as the native error text', async () => {
    vi.stubGlobal(
      '__TAVRIX__',
      createFakeShim(() => Promise.reject('Une partie VPX est déjà en cours.')),
    );
    await expect(nativeCommands.stopVpxPlay()).rejects.toBe('Une partie VPX est déjà en cours.');
  });

  it('covers every wrapper with a case', async () => {
    const covered = new Set<string>();
    for (const c of cases) covered.add((await record(c.run)).cmd);
    expect(covered.size).toBe(Object.keys(nativeCommands).length);
  });

  it('names exactly the commands of the native command table', async () => {
    const table = Array.from(
      dispatchSource.matchAll(/\{"([a-z0-9_]+)", Mode::/g),
      (m) => m[1] ?? '',
    ).sort();
    expect(table).toHaveLength(48);
    const wrapped = new Set<string>();
    for (const c of cases) wrapped.add((await record(c.run)).cmd);
    const named = [...wrapped, ...directCommandNames, ...uncalledCommandNames].sort();
    expect(named).toEqual(table);
  });
});

describe('errorToText', () => {
  const circular: Record<string, unknown> = {};
  circular['self'] = circular;
  const cases: { name: string; value: unknown; text: string }[] = [
    { name: 'null', value: null, text: '' },
    { name: 'undefined', value: undefined, text: '' },
    { name: 'a text', value: 'échec', text: 'échec' },
    { name: 'an error', value: new Error('m'), text: 'm' },
    { name: 'a number', value: 5, text: '5' },
    { name: 'a boolean', value: true, text: 'true' },
    { name: 'an object', value: { a: 1 }, text: '{"a":1}' },
    { name: 'a cycle', value: circular, text: '[object Object]' },
    { name: 'a function', value: () => 0, text: '() => 0' },
    { name: 'a big integer', value: 10n, text: '10' },
  ];
  for (const c of cases) {
    it(`gives the text of ${c.name}`, () => {
      expect(errorToText(c.value)).toBe(c.text);
    });
  }
});
