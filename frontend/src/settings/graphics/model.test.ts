import { describe, expect, it } from 'vitest';
import { parseVpxIni } from '../../vpx-ini';
import {
  detectPreset,
  formatDecimal,
  graphicsDefaults,
  graphicsEdits,
  presets,
  presetIds,
  readGraphics,
  withPreset,
  type GraphicsDraft,
} from './model';

const read = (lines: string[]) => readGraphics(parseVpxIni(`[Player]\n${lines.join('\n')}\n`));

describe('reading [Player]', () => {
  it.each<[string, string[], Partial<GraphicsDraft>]>([
    // The anti-aliasing rule has its own defaults: no factor and no USEAA is AA off.
    ['an empty section as the defaults', [], { ...graphicsDefaults(), aaFactor: 1 }],
    ['AAFactor 1.3 as 4/3', ['AAFactor=1.3'], { aaFactor: 4 / 3 }],
    ['AA in use without a factor as 1.5', ['USEAA=1'], { aaFactor: 1.5 }],
    ['AA off without a factor as 1', ['USEAA=0'], { aaFactor: 1 }],
    ['a tie as the first factor', ['AAFactor=0.625'], { aaFactor: 0.5 }],
    ['no AO keys as dynamic', [], { aoMode: 'dynamic' }],
    ['DisableAO as disabled', ['DisableAO=1', 'DynamicAO=1'], { aoMode: 'disabled' }],
    ['DynamicAO off as static', ['DynamicAO=0'], { aoMode: 'static' }],
    [
      '"True" and "1" as true, "yes" as false',
      ['FullScreen=True', 'SSRefl=yes', 'BallTrail=1'],
      { fullScreen: true, ssRefl: false, ballTrail: true },
    ],
    [
      'a blank or wrong number as the default',
      ['MaxFramerate=', 'MSAASamples=abc'],
      { maxFramerate: 0, msaaSamples: 8 },
    ],
    ['a negative frame rate as 0', ['MaxFramerate=-5'], { maxFramerate: 0 }],
    [
      'the video mode keys as one key',
      ['Width=1920', 'Height=1080', 'RefreshRate=60'],
      { videoModeKey: '1920x1080@60@32' },
    ],
    [
      'the ball images as text',
      ['BallImage=C:\\balls\\b.png', 'OverwriteBallImage=1'],
      { ballImage: 'C:\\balls\\b.png', decalImage: '', overwriteBallImage: true },
    ],
  ])('reads %s', (_name, lines, expected) => {
    expect(read(lines)).toMatchObject(expected);
  });
});

describe('writing [Player]', () => {
  it('writes 4/3 with six decimals and turns AA on', () => {
    const edits = graphicsEdits({ ...graphicsDefaults(), aaFactor: 4 / 3 });
    expect(edits['AAFactor']).toBe('1.333333');
    expect(edits['USEAA']).toBe('1');
  });

  it.each([
    [2, '2'],
    [100, '100'],
    [-180, '-180'],
    [0.5, '0.5'],
    [52.52, '52.52'],
    [0.05, '0.05'],
  ])('formats %d as %s', (value, text) => {
    expect(formatDecimal(value)).toBe(text);
  });

  it('writes every key of the moyen defaults', () => {
    expect(graphicsEdits(graphicsDefaults())).toEqual({
      Width: '2560',
      Height: '1440',
      RefreshRate: '144',
      ColorDepth: '32',
      FullScreen: '0',
      Render10Bit: '0',
      SyncMode: '3',
      MaxFramerate: '0',
      MaxPrerenderedFrames: '0',
      DisableDWM: '0',
      SoftwareVertexProcessing: '0',
      UseNVidiaAPI: '0',
      MSAASamples: '8',
      FXAA: '3',
      Sharpen: '2',
      ScaleFXDMD: '0',
      SSRefl: '1',
      PFReflection: '5',
      ForceBloomOff: '0',
      ForceAnisotropicFiltering: '1',
      CompressTextures: '0',
      MaxTexDimension: '0',
      AlphaRampAccuracy: '10',
      BallTrail: '1',
      BallTrailStrength: '0.5',
      DisableLightingForBalls: '0',
      BallAntiStretch: '0',
      OverwriteBallImage: '0',
      BallImage: '',
      DecalImage: '',
      EmissionScale: '0.5',
      DynamicDayNight: '0',
      Latitude: '52.52',
      Longitude: '13.37',
      AAFactor: '2',
      USEAA: '1',
      DisableAO: '0',
      DynamicAO: '1',
    });
  });

  it.each([
    ['disabled', '1', '0'],
    ['static', '0', '0'],
    ['dynamic', '0', '1'],
  ] as const)('writes aoMode %s as DisableAO %s and DynamicAO %s', (aoMode, disable, dynamic) => {
    const edits = graphicsEdits({ ...graphicsDefaults(), aoMode });
    expect([edits['DisableAO'], edits['DynamicAO']]).toEqual([disable, dynamic]);
  });

  it('empties the ball images unless they are overwritten, and splits a short video key', () => {
    const edits = graphicsEdits({
      ...graphicsDefaults(),
      ballImage: 'b.png',
      decalImage: 'd.png',
      videoModeKey: '800x600',
    });
    expect([edits['BallImage'], edits['DecalImage']]).toEqual(['', '']);
    expect([edits['Width'], edits['Height'], edits['RefreshRate'], edits['ColorDepth']]).toEqual([
      '800',
      '600',
      '0',
      '32',
    ]);
  });

  it('reads back what it writes', () => {
    for (const id of presetIds) {
      const draft = withPreset({ ...graphicsDefaults(), fullScreen: true }, id);
      const text = `[Player]\n${Object.entries(graphicsEdits(draft))
        .map(([k, v]) => `${k}=${v}`)
        .join('\n')}\n`;
      expect(readGraphics(parseVpxIni(text)), id).toEqual(draft);
    }
  });
});

describe('presets', () => {
  it.each(presetIds.map((id) => [id]))('detects %s once applied', (id) => {
    expect(detectPreset(withPreset(graphicsDefaults(), id))).toBe(id);
  });

  it('keeps the display fields when a preset is applied', () => {
    const draft = withPreset(
      { ...graphicsDefaults(), fullScreen: true, videoModeKey: '1x1@1@1' },
      'patate',
    );
    expect(draft).toMatchObject({ fullScreen: true, videoModeKey: '1x1@1@1', render10Bit: false });
  });

  it.each<[string, Partial<GraphicsDraft>, string]>([
    ['patate with fxaa changed', { ...presets.patate, fxaa: 2 }, 'custom'],
    ['patate with a near aaFactor', { ...presets.patate, aaFactor: 0.7509 }, 'patate'],
    ['patate with a far aaFactor', { ...presets.patate, aaFactor: 0.752 }, 'custom'],
    ['moyen with a near latitude', { latitude: 52.52009 }, 'moyen'],
    ['moyen with a far latitude', { latitude: 52.5202 }, 'custom'],
    ['moyen in full screen', { fullScreen: true }, 'moyen'],
  ])('shows %s as %s', (_name, change, expected) => {
    expect(detectPreset({ ...graphicsDefaults(), ...change })).toBe(expected);
  });
});
