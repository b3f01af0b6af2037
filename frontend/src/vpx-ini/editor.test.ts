import { afterEach, describe, expect, it } from 'vitest';
import defaultIni from '../../../src/resources/VPinballX.default.ini?raw';
import { createFakeShim } from '../native/fake-shim';
import everyCase from './fixtures/every-case.ini?raw';
import { editVpxIni, parseVpxIni, updateVpxIni, vpxIniValue, type VpxIniEdits } from './index';

// The lines that differ between two texts of the same line count, as [line number, new line].
function changedLines(before: string, after: string): [number, string][] {
  const a = before.split('\n');
  const b = after.split('\n');
  expect(b).toHaveLength(a.length);
  return b.flatMap((line, i) => (line === a[i] ? [] : [[i + 1, line] as [number, string]]));
}

describe('the VPinballX.ini editor', () => {
  it('reads the fixtures byte for byte', () => {
    expect(defaultIni).toHaveLength(12014);
    expect(everyCase.startsWith('\uFEFF')).toBe(true);
    expect(everyCase).toContain('\r\n');
    expect(everyCase.endsWith('45.000000')).toBe(true);
  });

  it.each([
    ['the default file the native side writes', defaultIni],
    ['a file with every kind of line', everyCase],
    ['an empty file', ''],
    ['a file with old Mac line ends', '[Player]\rBGSet=1\r'],
    ['a file of comments only', '; one\n# two\n'],
  ])('gives %s back unchanged when nothing is edited', (_name, text) => {
    expect(editVpxIni(text, {})).toBe(text);
    expect(editVpxIni(text, { Player: {} })).toBe(text);
  });

  it('changes only the cabinet keys of the default file, keeping its spacing', () => {
    const edited = editVpxIni(defaultIni, {
      Player: { BGSet: '1', Display: '1', FullScreen: '0', Width: '1080', Height: '1920' },
    });
    expect(changedLines(defaultIni, edited)).toEqual([
      [80, 'Display= 1'],
      [84, 'Width=1080'],
      [85, 'Height=1920'],
      [86, 'BGSet=1'],
    ]);
    // Width and Height of the [DefaultProps\...] sections are other keys.
    expect(edited.match(/^Width=100\.000000$/gm)).toHaveLength(
      defaultIni.match(/^Width=100\.000000$/gm)?.length ?? -1,
    );
  });

  const cases: { name: string; edits: VpxIniEdits; from: string; to: string }[] = [
    {
      name: 'a key of a later duplicate section',
      edits: { Player: { BGSet: '1' } },
      from: 'BGSet=0\r\n',
      to: 'BGSet=1\r\n',
    },
    {
      name: 'spacing around "=" kept',
      edits: { Player: { JoyPlungerKey: '5' } },
      from: 'JoyPlungerKey = 0\r\n',
      to: 'JoyPlungerKey = 5\r\n',
    },
    {
      name: 'names matched without regard to case, the file keeps its spelling',
      edits: { PLAYER: { bgset: '1' } },
      from: 'BGSet=0\r\n',
      to: 'BGSet=1\r\n',
    },
    {
      name: 'a key without value gets one',
      edits: { Player: { NoValue: '1' } },
      from: 'NoValue\r\n',
      to: 'NoValue=1\r\n',
    },
    {
      name: 'a value holding ";" and "#" replaced whole',
      edits: { Player: { BallImage: 'D:\\a;b#c.png' } },
      from: 'BallImage=C:\\Tables\\ball;1.png\r\n',
      to: 'BallImage=D:\\a;b#c.png\r\n',
    },
    {
      name: 'a value after which ";" follows is not cut',
      edits: { Player: { Logo: '#00ff00' } },
      from: 'Logo = #ff0000 ; not a comment\r\n',
      to: 'Logo = #00ff00\r\n',
    },
    {
      name: 'a missing key added after the last key of the first block, with CRLF',
      edits: { Player: { Display: '2', FullScreen: '0' } },
      from: 'JoyPlungerKey = 0\r\n',
      to: 'JoyPlungerKey = 0\r\nDisplay=2\r\nFullScreen=0\r\n',
    },
    {
      name: 'an empty section gets its key under its header',
      edits: { Empty: { Key: 'v' } },
      from: '[Empty]\r\n',
      to: '[Empty]\r\nKey=v\r\n',
    },
    {
      name: 'a dotted section',
      edits: { 'Plugin.DMDUtil': { Enable: '0' } },
      from: 'Enable=1\r\n',
      to: 'Enable=0\r\n',
    },
    {
      name: 'a last line without a line end',
      edits: { 'Defaults\\Camera': { DesktopCamFOV: '50.000000' } },
      from: 'DesktopCamFOV=45.000000',
      to: 'DesktopCamFOV=50.000000',
    },
    {
      name: 'a key added after a last line without a line end',
      edits: { 'Defaults\\Camera': { DesktopCamMode: '1' } },
      from: 'DesktopCamFOV=45.000000',
      to: 'DesktopCamFOV=45.000000\r\nDesktopCamMode=1\r\n',
    },
    {
      name: 'a missing section appended at the end',
      edits: { Standalone: { PinMAMEPath: 'C:\\VPinMAME' } },
      from: 'DesktopCamFOV=45.000000',
      to: 'DesktopCamFOV=45.000000\r\n[Standalone]\r\nPinMAMEPath=C:\\VPinMAME\r\n',
    },
  ];

  it.each(cases)('edits the file with every case: $name', ({ edits, from, to }) => {
    expect(everyCase.split(from)).toHaveLength(2);
    expect(editVpxIni(everyCase, edits)).toBe(everyCase.replace(from, to));
  });

  it.each([
    {
      name: 'every copy of a key in same-named sections, others left alone',
      text: '[Player]\nA=1\n[Other]\nA=1\n[player]\nA=2\nA=3\n',
      edits: { Player: { A: '9' } },
      out: '[Player]\nA=9\n[Other]\nA=1\n[player]\nA=9\nA=9\n',
    },
    {
      name: 'lines above the first section and comments that look like keys',
      text: 'A=1\n[Player]\n;A=1\n#A=1\n',
      edits: { Player: { A: '2' } },
      out: 'A=1\n[Player]\nA=2\n;A=1\n#A=1\n',
    },
    {
      name: 'an empty value replaced',
      text: '[Player]\nGfxBackend=\n',
      edits: { Player: { GfxBackend: 'Vulkan' } },
      out: '[Player]\nGfxBackend=Vulkan\n',
    },
    {
      name: 'a new value may be empty',
      text: '[Player]\nGfxBackend=Vulkan\n',
      edits: { Player: { GfxBackend: '' } },
      out: '[Player]\nGfxBackend=\n',
    },
    {
      name: 'an empty file gets the section with line feeds',
      text: '',
      edits: { Player: { BGSet: '1' } },
      out: '[Player]\nBGSet=1\n',
    },
    {
      name: 'a BOM stays first when a section is added',
      text: '\uFEFF[Player]\r\nA=1\r\n',
      edits: { Player: { A: '2' }, Video: { B: '3' } },
      out: '\uFEFF[Player]\r\nA=2\r\n[Video]\r\nB=3\r\n',
    },
    {
      name: 'a header with spaces and a comment after it',
      text: '[ Player ] ; keys\nA=1\n',
      edits: { Player: { A: '2' } },
      out: '[ Player ] ; keys\nA=2\n',
    },
  ])('edits $name', ({ text, edits, out }) => {
    expect(editVpxIni(text, edits)).toBe(out);
  });

  it.each([
    ['a value with a line feed', { Player: { A: '1\n[Evil]' } }, /line break/],
    ['a value with a carriage return', { Player: { A: '1\r' } }, /line break/],
    ['a key with "="', { Player: { 'A=B': '1' } }, /holds "="/],
    ['a key that starts a comment', { Player: { ';A': '1' } }, /starts with/],
    ['an empty key', { Player: { '': '1' } }, /empty or padded/],
    ['a padded section', { ' Player': { A: '1' } }, /empty or padded/],
    ['a section with "]"', { 'Pla]yer': { A: '1' } }, /holds "]"/],
    ['a value that is not text', { Player: { A: 1 as unknown as string } }, /not text/],
    ['one key given twice in other case', { Player: { BGSet: '1', bgset: '0' } }, /given twice/],
  ])('refuses %s', (_name, edits, message) => {
    expect(() => editVpxIni('[Player]\nA=0\n', edits)).toThrow(message);
  });
});

describe('the VPinballX.ini file', () => {
  afterEach(() => {
    delete window.__TAVRIX__;
  });

  it('writes back the read text with only the edits applied', async () => {
    const shim = createFakeShim((cmd) =>
      Promise.resolve(cmd === 'read_vpx_config_ini' ? '; keep\r\n[Player]\r\nBGSet=0\r\n' : null),
    );
    window.__TAVRIX__ = shim;
    await expect(updateVpxIni({ Player: { BGSet: '1' } })).resolves.toBe(
      '; keep\r\n[Player]\r\nBGSet=1\r\n',
    );
    expect(shim.calls).toEqual([
      { cmd: 'read_vpx_config_ini', args: undefined },
      { cmd: 'write_vpx_config_ini', args: { config: '; keep\r\n[Player]\r\nBGSet=1\r\n' } },
    ]);
  });

  it('writes nothing when the file cannot be read or an edit is refused', async () => {
    const shim = createFakeShim((cmd) =>
      cmd === 'read_vpx_config_ini' ? Promise.reject('cannot read') : Promise.resolve(null),
    );
    window.__TAVRIX__ = shim;
    await expect(updateVpxIni({ Player: { BGSet: '1' } })).rejects.toBe('cannot read');
    window.__TAVRIX__ = createFakeShim(() => Promise.resolve('[Player]\n'));
    await expect(updateVpxIni({ Player: { BGSet: '1\n' } })).rejects.toThrow(/line break/);
    expect(shim.calls.map((call) => call.cmd)).toEqual(['read_vpx_config_ini']);
  });

  it('starts from the default file when VPX has never made its folder', async () => {
    const shim = createFakeShim((cmd) =>
      cmd === 'read_vpx_config_ini'
        ? Promise.reject('No such file or directory (os error 2)')
        : Promise.resolve(null),
    );
    window.__TAVRIX__ = shim;
    const written = await updateVpxIni({ Player: { BGSet: '1' } });
    expect(written).toBe(editVpxIni(defaultIni, { Player: { BGSet: '1' } }));
    expect(shim.calls.map((call) => call.cmd)).toEqual([
      'read_vpx_config_ini',
      'write_vpx_config_ini',
    ]);
  });

  it('lets two writers at once both land, each reading what the other wrote', async () => {
    let file = '[Player]\nA=0\nB=0\n';
    // Both updates start before either has read: unordered, the second would write back
    // the file as it was before the first.
    const shim = createFakeShim((cmd, args) => {
      if (cmd === 'write_vpx_config_ini') file = String(args?.['config']);
      return Promise.resolve(cmd === 'read_vpx_config_ini' ? file : null);
    });
    window.__TAVRIX__ = shim;
    await Promise.all([updateVpxIni({ Player: { A: '1' } }), updateVpxIni({ Player: { B: '2' } })]);
    expect(file).toBe('[Player]\nA=1\nB=2\n');
  });

  it('goes on after a failed update', async () => {
    let reads = 0;
    window.__TAVRIX__ = createFakeShim((cmd) =>
      cmd === 'read_vpx_config_ini'
        ? (reads += 1) === 1
          ? Promise.reject('busy')
          : Promise.resolve('[Player]\n')
        : Promise.resolve(null),
    );
    const first = updateVpxIni({ Player: { A: '1' } });
    const second = updateVpxIni({ Player: { A: '2' } });
    await expect(first).rejects.toBe('busy');
    await expect(second).resolves.toBe('[Player]\nA=2\n');
  });

  it('parses values for reading, names found without regard to case', () => {
    const values = parseVpxIni(defaultIni);
    expect(values['Player']).toMatchObject({ BGSet: '0', Display: '0', Width: '2560' });
    expect(vpxIniValue(values, 'player', 'bgset')).toBe('0');
    expect(vpxIniValue(values, 'Player', 'Missing')).toBeUndefined();
    expect(vpxIniValue(values, 'Nowhere', 'BGSet')).toBeUndefined();
    expect(vpxIniValue(parseVpxIni('Top=1\n'), 'Top', 'x')).toBeUndefined();
  });
});
