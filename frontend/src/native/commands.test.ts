import { describe, expect, it, vi } from 'vitest';
import { nativeCommands, uncalledCommandNames, type NativeCommands } from './commands';
import { Channel } from './bridge';
import { createFakeShim } from './fake-shim';
import { errorToText } from '../lib/error-utils';
import contract from '../../../commands.json';

type Call = { cmd: string; args: Record<string, unknown> | undefined };

function record(run: (commands: NativeCommands) => Promise<unknown>): Promise<Call> {
  const shim = createFakeShim();
  vi.stubGlobal('__TAVRIX__', shim);
  return run(nativeCommands).then(() => {
    const call = shim.calls[0];
    if (call === undefined) throw new Error('no call made');
    return call;
  });
}

// Each command of the manifest with its argument record: field name to type.
const declared = new Map<string, Record<string, string>>(
  Object.entries(contract.commands).map(([name, command]) => [name, command.args]),
);

// Whether a value sent has the manifest's type; the shape of a record is the type
// checker's and the native decoder's to check.
function fits(value: unknown, type: string): boolean {
  if (type.endsWith('?')) return value === null || fits(value, type.slice(0, -1));
  if (type.endsWith('[]')) {
    return Array.isArray(value) && value.every((item) => fits(item, type.slice(0, -2)));
  }
  switch (type) {
    case 'text':
      return typeof value === 'string';
    case 'boolean':
      return typeof value === 'boolean';
    case 'index':
      return Number.isInteger(value) && (value as number) >= 0;
    case 'progress':
      return value instanceof Channel;
    default:
      return value !== undefined && value !== null;
  }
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
const lines = { line1: 'a', line2: 'b', line3: 'c' };

// [command, call, argument object in its order (none when the command takes none), what the case shows]
type Case = [
  cmd: string,
  run: (c: NativeCommands) => Promise<unknown>,
  args?: Record<string, unknown>,
  note?: string,
];

const cases: Case[] = [
  [
    'start_solo_game',
    (c) => c.startSoloGame('rom', 't.vpx', '/t', '/r', '/b/VPinballX64.exe', '[]', 'Game'),
    {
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
    'without the optional parameters',
  ],
  [
    'start_solo_game',
    (c) =>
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
    {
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
    'with every parameter',
  ],
  ['stop_vpx_play', (c) => c.stopVpxPlay()],
  ['set_ramdump_session', (c) => c.setRamdumpSession('n'), { nonce: 'n' }],
  ['clear_ramdump_session', (c) => c.clearRamdumpSession()],
  ['update_solo_overlay', (c) => c.updateSoloOverlay('a', 'b', 'c'), lines],
  ['set_overlay_session_id', (c) => c.setOverlaySessionId(null), { id: null }],
  ['show_match_wait_overlay', (c) => c.showMatchWaitOverlay('a', 'b', 'c'), lines],
  ['update_match_wait_overlay', (c) => c.updateMatchWaitOverlay('a', 'b', 'c'), lines],
  [
    'show_match_ingame_overlay',
    (c) => c.showMatchIngameOverlay('a', 'b', 'c'),
    { ...lines, urgentLine2: false },
    'with three lines',
  ],
  [
    'update_match_ingame_overlay',
    (c) => c.updateMatchIngameOverlay('a', 'b', 'c', true),
    { ...lines, urgentLine2: true },
    'urgent',
  ],
  ['close_match_overlays', (c) => c.closeMatchOverlays()],
  [
    'set_discord_activity',
    (c) => c.setDiscordActivity({ largeImage: 'default' }),
    {
      payload: {
        state: null,
        details: null,
        large_image: 'default',
        large_text: null,
        small_image: null,
        small_text: null,
      },
    },
    'renaming the fields',
  ],
  [
    'sync_gamepad_mappings',
    (c) => c.syncGamepadMappings({ pad: { South: 'LFlipKey' } }),
    { mappings: { pad: { South: 'LFlipKey' } } },
  ],
  ['list_connected_gamepads', (c) => c.listConnectedGamepads()],
  ['get_gamepad_diagnostics', (c) => c.getGamepadDiagnostics()],
  ['reload_vpx_action_keys', (c) => c.reloadVpxActionKeys()],
  ['write_text_file', (c) => c.writeTextFile('/p', 'x'), { path: '/p', contents: 'x' }],
  ['open_directory', (c) => c.openDirectory('/p'), { path: '/p' }],
  ['install_tavrix', (c) => c.installTavrix('/p', '/f'), { path: '/p', frameworkPath: '/f' }],
  [
    'write_tavrix_version',
    (c) => c.writeTavrixVersion('/f', 12),
    { path: '/f', version: '12' },
    'as text',
  ],
  ['read_tavrix_version', (c) => c.readTavrixVersion('/f'), { path: '/f' }],
  [
    'get_framework_dll_versions',
    (c) => c.getFrameworkDllVersions('/f', ['a.dll']),
    { path: '/f', files: ['a.dll'] },
  ],
  [
    'install_nvram',
    (c) => c.installNvram('/n', '/v/Setup64.exe', 'afm'),
    {
      nvramPath: '/n',
      vpxBaseDir: '/v/Setup64.exe',
      romName: 'afm',
      keepSource: null,
      cachePath: null,
      emulator: null,
      vpxExecutable: null,
      nvramRelativePath: null,
    },
    'with no options',
  ],
  [
    'install_nvram',
    (c) => c.installNvram('/n', '/v', 'afm', { keepSource: true, emulator: 'zentolo' }),
    {
      nvramPath: '/n',
      vpxBaseDir: '/v',
      romName: 'afm',
      keepSource: true,
      cachePath: null,
      emulator: 'zentolo',
      vpxExecutable: null,
      nvramRelativePath: null,
    },
    'with options',
  ],
  [
    'verify_table_play_files_command',
    (c) => c.verifyTablePlayFilesCommand('[]', 'afm', '/t', '/r', '/b'),
    {
      manifestFilesJson: '[]',
      romName: 'afm',
      vpxTablesDir: '/t',
      vpxRomsDir: '/r',
      vpxBaseDir: '/b',
    },
  ],
  ['reset_setup', (c) => c.resetSetup('/b'), { vpxBaseDir: '/b' }],
  ['reset_setup', (c) => c.resetSetup(null), { vpxBaseDir: null }, 'before any set-up'],
  ['open_framework_directory', (c) => c.openFrameworkDirectory('/b'), { vpxBaseDir: '/b' }],
  ['read_vpx_config_ini', (c) => c.readVpxConfigIni()],
  ['write_vpx_config_ini', (c) => c.writeVpxConfigIni('[Player]'), { config: '[Player]' }],
  ['ensure_vpx_player_joystick_disabled', (c) => c.ensureVpxPlayerJoystickDisabled()],
  ['launch_vpx_executable', (c) => c.launchVpxExecutable('/b'), { vpxBaseDir: '/b' }],
  ['launch_vpm_setup_executable', (c) => c.launchVpmSetupExecutable('/v'), { vpxVpmDir: '/v' }],
  ['list_available_video_modes', (c) => c.listAvailableVideoModes()],
  ['list_displays', (c) => c.listDisplays()],
  ['get_dmd_geometry', (c) => c.getDmdGeometry(), { display: null }, 'without a display'],
  ['get_dmd_geometry', (c) => c.getDmdGeometry(1), { display: 1 }, 'with a display'],
  [
    'cached_color_dmd',
    (c) => c.cachedColorDmd('afm', '1', 'pac'),
    { gameCode: 'afm', version: '1', format: 'pac' },
  ],
  [
    'store_color_dmd',
    (c) => c.storeColorDmd('afm', '1', 'vni', [{ name: 'pin2dmd.vni', path: '/x' }]),
    { gameCode: 'afm', version: '1', format: 'vni', files: [{ name: 'pin2dmd.vni', path: '/x' }] },
  ],
  [
    'verify_package_signature_command',
    (c) => c.verifyPackageSignatureCommand('/tmp/t.tvpak'),
    { packagePath: '/tmp/t.tvpak' },
  ],
  [
    'install_table',
    (c) => c.installTable(new Channel<number>(() => undefined), '/p.tvpak', '/t', '/r', null),
    {
      onProgress: expect.any(Channel),
      tablePath: '/p.tvpak',
      vpxTablesDir: '/t',
      vpxRomsDir: '/r',
      vpxBaseDir: null,
    },
  ],
  [
    'uninstall_table',
    (c) =>
      c.uninstallTable(
        [{ software: 'VPX', subset: 'tables', filename: 'a.vpx', md5: '0a' }],
        '/t',
        '/r',
        '/b',
      ),
    {
      files: [{ software: 'VPX', subset: 'tables', filename: 'a.vpx', md5: '0a' }],
      vpxTablesDir: '/t',
      vpxRomsDir: '/r',
      vpxBaseDir: '/b',
    },
  ],
  ['get_file_md5', (c) => c.getFileMd5('/f'), { path: '/f' }],
  ['is_directory_valid', (c) => c.isDirectoryValid('/d'), { directory: '/d' }],
  [
    'test_vpx_installation',
    (c) => c.testVpxInstallation('/b', '/t', '/v', '/r'),
    { vpxBaseDir: '/b', vpxTablesDir: '/t', vpxVpmDir: '/v', vpxRomsDir: '/r' },
  ],
  ['get_vpinmame_version', (c) => c.getVpinmameVersion('/v'), { vpxVpmDir: '/v' }],
];

describe('native command wrappers', () => {
  for (const [cmd, run, args, note] of cases) {
    it(`sends ${cmd}${note === undefined ? '' : ` ${note}`}`, async () => {
      const call = await record(run);
      expect(call.cmd).toBe(cmd);
      expect(call.args).toEqual(args);
      // Key order is part of the contract for the records the native side decodes.
      if (args) expect(Object.keys(call.args ?? {})).toEqual(Object.keys(args));
      // Exactly the manifest's argument record: every field, none more, each of its type.
      const fields = declared.get(cmd) ?? {};
      expect(Object.keys(call.args ?? {}).sort()).toEqual(Object.keys(fields).sort());
      for (const [field, type] of Object.entries(fields)) {
        expect({ field, fits: fits(call.args?.[field], type) }).toEqual({ field, fits: true });
      }
    });
  }

  it('hands a rejection back as the native error text', async () => {
    vi.stubGlobal(
      '__TAVRIX__',
      createFakeShim(() => Promise.reject('Une partie VPX est déjà en cours.')),
    );
    await expect(nativeCommands.stopVpxPlay()).rejects.toBe('Une partie VPX est déjà en cours.');
  });

  async function wrappedCommands(): Promise<Set<string>> {
    const wrapped = new Set<string>();
    for (const [, run] of cases) wrapped.add((await record(run)).cmd);
    return wrapped;
  }

  it('covers every wrapper with a case', async () => {
    expect((await wrappedCommands()).size).toBe(Object.keys(nativeCommands).length);
  });

  it('names exactly the commands of the manifest', async () => {
    const named = [...(await wrappedCommands()), ...uncalledCommandNames];
    expect(named.sort()).toEqual([...declared.keys()].sort());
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
