import { readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, setI18nLocale, t } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import ConsoleButtonIcon from '../console-kit/ConsoleButtonIcon.vue';
import GamepadInputIcon from './GamepadInputIcon.vue';
import {
  familyGlyphs,
  genericGlyphs,
  glyphDensities,
  glyphName,
  glyphNames,
  inputLabel,
} from './glyphs';
import { familyGuidKey, padFamily, type PadFamily } from './pad-family';
import { useConnectedGamepads } from './pads';

const iconDir = `${resolve(__dirname, '../../../common/gamepad_icons')}/`;

beforeEach(() => {
  setActivePinia(createPinia());
  setI18nLocale('fr');
});

describe('controller families', () => {
  it.each<[string, string, string, PadFamily]>([
    ['a Sony USB pad by its GUID', 'Gamepad', '030000004c050000e60c000000016800', 'playstation'],
    ['a Microsoft USB pad by its GUID', 'Gamepad', '030000005e040000120b000009050000', 'xbox'],
    ['a Nintendo USB pad by its GUID', 'Gamepad', '030000007e0500000920000011810000', 'switch'],
    [
      'a real SDL 2.26 GUID, whose bytes 2-3 hold the name checksum',
      'Gamepad',
      '0300a96b4c050000e60c000000016800',
      'playstation',
    ],
    ['a second identical pad', 'Gamepad', '03001a2b5e040000120b000009050000#1', 'xbox'],
    ['a legacy slot suffix', 'Gamepad', '030000004C050000E60C000000016800-slot-2', 'playstation'],
    [
      'the GUID before the name: vendor 045E named "sony"',
      'Sony thing',
      '030000005e040000120b000009050000',
      'xbox',
    ],
    [
      'Wireless Controller with an unknown GUID',
      'Wireless Controller',
      'ff00a96b00000000',
      'playstation',
    ],
    ['8BitDo X', '  8BitDo X  ', 'ff00000000000000', 'xbox'],
    [
      'an Xbox name on a virtual bus',
      'Xbox Series X Controller',
      'ff0012344c050000e60c000000007601',
      'xbox',
    ],
    ['a Joy-Con', 'Joy-Con (L)', '0500aaaa00000000', 'switch'],
    ['a PlayStation word wins over a later list', 'Sony Xbox Switch', '', 'playstation'],
    ['Generic USB Gamepad', 'Generic USB Gamepad', '03000000790000000600000010010000', 'generic'],
  ])('%s', (_name, name, uuid, family) => {
    expect(padFamily(name, uuid)).toBe(family);
  });

  it('zeroes the checksum and version bytes of a GUID and keeps what follows it', () => {
    expect(familyGuidKey('0300A96B4C050000E60C000011817601#2')).toBe(
      '030000004c050000e60c000000007601#2',
    );
    expect(familyGuidKey('not-a-guid')).toBe('not-a-guid');
  });
});

describe('glyphs and labels', () => {
  it('has every glyph of the tables at four densities, and only the two plain sticks unmapped', () => {
    const mapped = new Set([
      ...Object.values(familyGlyphs).flatMap((table) => Object.values(table)),
      ...Object.values(genericGlyphs),
    ]);
    const files = readdirSync(iconDir).filter((f) => f.endsWith('.png'));
    const names = [...new Set(files.map((f) => f.split('.')[0] ?? ''))];
    expect(names).toHaveLength(49);
    expect(files).toHaveLength(196);
    expect(names.filter((n) => !mapped.has(n)).sort()).toEqual([
      'generic_left_stick',
      'generic_right_stick',
    ]);
    expect([...mapped].filter((n) => !names.includes(n))).toEqual([]);
    expect(glyphNames()).toEqual([...names].sort());
  });

  it.each(glyphDensities)('draws each %i dpi image as a square RGBA PNG of its size', (dpi) => {
    const side = Math.round((64 * dpi) / 96);
    for (const name of glyphNames()) {
      const png = readFileSync(`${iconDir}${name}.${String(dpi)}dpi.png`);
      expect(png.subarray(0, 8)).toEqual(Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]));
      expect([png.readUInt32BE(16), png.readUInt32BE(20), png[25]]).toEqual([side, side, 6]);
      expect(png.subarray(37, 41).toString('ascii')).toBe('pHYs');
      expect(png.readUInt32BE(41)).toBe(Math.round(dpi / 0.0254));
    }
  });

  it.each<[string, PadFamily, string | null, string]>([
    ['South', 'xbox', 'xb_a', 'A'],
    ['South', 'playstation', 'ps_x', '✕'],
    ['South', 'switch', 'switch_b', 'A'],
    ['South', 'generic', null, 'A'],
    ['Start', 'playstation', 'generic_start', 'Options'],
    ['Select', 'playstation', 'generic_select', 'Créer'],
    ['Mode', 'generic', null, 'Guide'],
    ['LeftTrigger', 'playstation', 'ps_l1', 'L1'],
    ['DPadUp', 'xbox', 'generic_dpad_up', 'Croix Haut'],
    ['DPadUp', 'playstation', 'generic_dpad_up', '↑'],
    ['RightStickLeft', 'switch', 'generic_right_stick_left', 'Stick droit Gauche'],
    ['C', 'xbox', null, 'C'],
    ['Paddle1', 'xbox', null, 'Paddle1'],
  ])('%s on %s shows %s, labelled %s', (input, family, glyph, label) => {
    expect(glyphName(input, family)).toBe(glyph);
    expect(inputLabel(input, family, t)).toBe(label);
  });

  it('labels in English', () => {
    setI18nLocale('en');
    expect(inputLabel('DPadLeft', 'xbox', t)).toBe('D-pad Left');
    expect(inputLabel('Select', 'playstation', t)).toBe('Create');
    expect(inputLabel('LeftStickDown', 'generic', t)).toBe('Left stick Down');
  });

  it('shows a glyph with its four densities, or the label as text', () => {
    const glyph = mount(GamepadInputIcon, {
      props: { input: 'Start', shellType: 'playstation' },
      global: { plugins: [i18n] },
    });
    const img = glyph.find('img');
    expect(img.attributes('alt')).toBe('Options');
    expect(img.attributes('src')).toContain('generic_start.96dpi');
    expect(
      img
        .attributes('srcset')
        ?.split(', ')
        .map((entry) => entry.replace(/^.*\/(\w+\.\d+dpi)\.png(\?\S*)? /, '$1 ')),
    ).toEqual([
      'generic_start.50dpi 0.5x',
      'generic_start.96dpi 1x',
      'generic_start.150dpi 1.5x',
      'generic_start.300dpi 3x',
    ]);
    const text = mount(GamepadInputIcon, {
      props: { input: 'South', shellType: 'generic' },
      global: { plugins: [i18n] },
    });
    expect(text.find('img').exists()).toBe(false);
    expect(text.text()).toBe('A');
  });
});

describe('connected pads and the hints', () => {
  it('keeps pads in the native order, then in the order they connect', async () => {
    const shim = createFakeShim((cmd) =>
      Promise.resolve(
        cmd === 'list_connected_gamepads'
          ? [
              { uuid: 'b', name: 'Pad B', gamepadId: 4 },
              { uuid: 'a', name: 'Pad A', gamepadId: 2 },
            ]
          : null,
      ),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    const pads = useConnectedGamepads();
    await pads.refreshFromNative();
    pads.applyGamepadEvent({ kind: 'connected', gamepad_id: 7, name: 'Pad C', uuid: 'c' });
    pads.applyGamepadEvent({ kind: 'connected', gamepad_id: 8, name: 'Pad A again', uuid: 'a' });
    pads.applyGamepadEvent({ kind: 'disconnected', gamepad_id: 4, uuid: 'b' });
    pads.applyGamepadEvent({ kind: 'button_pressed', gamepad_id: 7, uuid: 'c', button: 'South' });
    expect(pads.gamepads).toEqual([
      { uuid: 'a', name: 'Pad A again', gamepadId: 8 },
      { uuid: 'c', name: 'Pad C', gamepadId: 7 },
    ]);
  });

  it('draws the hints for Xbox with no pad, and for the first pad once one connects', async () => {
    const pads = useConnectedGamepads();
    const wrapper = mount(ConsoleButtonIcon, {
      props: { action: 'tabPrev' },
      global: { plugins: [i18n] },
    });
    const sources = () =>
      wrapper.findAll('img').map((img) => /(\w+)\.96dpi/.exec(img.attributes('src') ?? '')?.[1]);
    expect(sources()).toEqual(['xb_lb', 'xb_rb']);
    pads.applyGamepadEvent({
      kind: 'connected',
      gamepad_id: 0,
      name: 'DualSense Wireless Controller',
      uuid: '0300c4a14c050000e60c000000016800',
    });
    await wrapper.vm.$nextTick();
    expect(sources()).toEqual(['ps_l1', 'ps_r1']);
    pads.applyGamepadEvent({
      kind: 'connected',
      gamepad_id: 1,
      name: 'Xbox Controller',
      uuid: 'x',
    });
    await wrapper.vm.$nextTick();
    expect(sources()).toEqual(['ps_l1', 'ps_r1']);
  });
});
