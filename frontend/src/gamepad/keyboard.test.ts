import { describe, expect, it } from 'vitest';
import {
  actionsByKeyName,
  keyLabel,
  keyNameForScanCode,
  scanCodeForKeyName,
  vpxKeysFromIni,
} from './keyboard';
import { inputLabel } from './glyphs';
import { padFamily } from './pad-family';

const translate = (key: string) => `<${key}>`;

describe('keyboard tables', () => {
  it.each([
    [1, 'Escape'],
    [11, 'Digit0'],
    [16, 'KeyQ'],
    [44, 'KeyZ'],
    [57, 'Space'],
    [68, 'F10'],
    [83, 'NumpadDecimal'],
    [87, 'F11'],
    [156, 'NumpadEnter'],
    [200, 'ArrowUp'],
    [221, 'ContextMenu'],
  ])('reads scan code %i as %s and back', (code, name) => {
    expect(keyNameForScanCode(String(code))).toBe(name);
    expect(scanCodeForKeyName(name)).toBe(code);
  });

  it.each([['84'], ['0'], [''], ['abc'], ['2.5']])('has no name for %j', (code) => {
    expect(keyNameForScanCode(code)).toBeNull();
  });

  it.each([
    ['ArrowUp', 'en', '↑'],
    ['NumpadEnter', 'en', '<settings.keyboard.keyLabels.numpadEnter>'],
    ['Numpad7', 'en', '7'],
    ['F11', 'fr', 'F11'],
    ['KeyQ', 'fr', 'A'],
    ['KeyQ', 'en', 'Q'],
    ['Digit2', 'fr', 'é'],
    ['Backquote', 'fr', '²'],
    ['Escape', 'en', '<settings.keyboard.keyLabels.escape>'],
    ['Home', 'en', 'Home'],
  ])('labels %s on the %s layout as %s', (name, language, label) => {
    expect(keyLabel(name, language, translate)).toBe(label);
  });

  it('reads the VPX keys of [Player] and groups the actions by key', () => {
    const keys = vpxKeysFromIni(
      '[Player]\r\nLFlipKey=42\r\nRFlipKey = 54\r\nPlungerKey=28\r\nStartGameKey=28\r\n',
    );
    expect(keys['LFlipKey']).toBe('42');
    expect(keys['LockbarKey']).toBe('');
    expect(Object.fromEntries(actionsByKeyName(keys))).toEqual({
      ShiftLeft: ['LFlipKey'],
      ShiftRight: ['RFlipKey'],
      Enter: ['StartGameKey', 'PlungerKey'],
    });
  });
});

describe('controller families', () => {
  it.each([
    ['Wireless Controller', 'abcd', 'playstation'],
    ['8BitDo X', 'abcd', 'xbox'],
    ['Generic USB Gamepad', 'abcd', 'generic'],
    ['Sony thing', '030000005e04000000000000-slot-1', 'xbox'],
    ['Pro Controller', '', 'switch'],
  ])('%s (%s) is %s', (name, uuid, family) => {
    expect(padFamily(name, uuid)).toBe(family);
  });

  it('names inputs by family', () => {
    expect(inputLabel('South', 'generic', translate)).toBe('<settings.gamepad.inputs.South>');
    expect(inputLabel('South', 'playstation', translate)).toBe(
      '<settings.gamepad.playstationInputs.South>',
    );
    expect(inputLabel('Start', 'playstation', translate)).toBe(
      '<settings.gamepad.playstationInputs.Start>',
    );
    expect(inputLabel('Weird', 'xbox', translate)).toBe('Weird');
  });
});
