import { describe, expect, it } from 'vitest';
import defaultIni from '../../../../src/resources/VPinballX.default.ini?raw';
import type { DisplayInfo } from '../../native/types';
import { defaultCabinetLayout } from '../../placement';
import { editVpxIni } from '../../vpx-ini';
import {
  anchorAt,
  boxDisplay,
  boxRect,
  boxSize,
  buildPreview,
  finishEdits,
  wizardSteps,
  type WizardDraft,
} from './wizard';

const landscape: DisplayInfo = {
  index: 0,
  left: 0,
  top: 0,
  width: 1920,
  height: 1080,
  primary: true,
};
const portrait: DisplayInfo = {
  index: 1,
  left: 1920,
  top: 0,
  width: 1080,
  height: 1920,
  primary: false,
};
const displays = [landscape, portrait];

const draft = (viewMode: WizardDraft['viewMode'], display: number): WizardDraft => ({
  viewMode,
  display,
  layout: defaultCabinetLayout(),
});

describe('the graphics wizard rules', () => {
  it('has a layout step only for the cabinet view', () => {
    expect(wizardSteps('desktop')).toEqual(['viewMode']);
    expect(wizardSteps('cabinet')).toEqual(['viewMode', 'layout']);
  });

  it.each([
    ['desktop', draft('desktop', 1), { BGSet: '0' }],
    [
      'cabinet on display 1 of 1080 x 1920',
      draft('cabinet', 1),
      { BGSet: '1', Display: '1', FullScreen: '0', Width: '1080', Height: '1920' },
    ],
    ['cabinet on a display not in the list', draft('cabinet', 4), { BGSet: '1' }],
  ])('writes the [Player] keys for %s', (_name, choice, keys) => {
    expect(finishEdits(choice, displays)).toEqual({ Player: keys });
  });

  it('changes only those lines of the default VPinballX.ini', () => {
    const edited = editVpxIni(defaultIni, finishEdits(draft('cabinet', 1), displays));
    const changed = edited.split('\n').filter((line, i) => line !== defaultIni.split('\n')[i]);
    expect(changed).toEqual(['Display= 1', 'Width=1080', 'Height=1920', 'BGSet=1']);
  });

  it('scales the displays to fit 560 x 240', () => {
    const preview = buildPreview(displays);
    expect(preview.scale).toBe(0.125);
    expect([preview.width, preview.height]).toEqual([375, 240]);
    expect(preview.screens.map((s) => s.rect)).toEqual([
      { left: 0, top: 0, width: 240, height: 135 },
      { left: 240, top: 0, width: 135, height: 240 },
    ]);
    const wide = buildPreview([{ ...landscape, width: 5600, height: 1000 }]);
    expect([wide.scale, wide.width, wide.height]).toEqual([0.1, 560, 100]);
  });

  it('draws a portrait display of 1080 x 1920 when there is no display list', () => {
    const preview = buildPreview([]);
    expect(preview.screens).toHaveLength(1);
    expect(preview.screens[0]?.display).toMatchObject({ width: 1080, height: 1920 });
    expect([preview.width, preview.height]).toEqual([135, 240]);
  });

  it('handles displays left of and above the primary', () => {
    const left: DisplayInfo = { ...portrait, left: -1080, top: -200 };
    const preview = buildPreview([landscape, left]);
    expect(preview.origin).toEqual({ left: -1080, top: -200 });
    expect(preview.screens[0]?.rect.left).toBe(1080 * preview.scale);
  });

  it.each([
    ['its own display', 1, 0, 1],
    ['the play display when it has none', null, 1, 1],
    ['the play display for an unknown one', 7, 0, 0],
    ['the first display when the play display is unknown too', 7, 9, 0],
  ])('puts a box on %s', (_name, chosen, play, index) => {
    expect(boxDisplay(chosen, play, displays).index).toBe(index);
  });

  it('sizes the DMD by its own display and the HUD at 540 x 268', () => {
    expect(boxSize('dmd', landscape)).toEqual({ width: 512, height: 168, margin: 8 });
    expect(boxSize('dmd', portrait)).toEqual({ width: 256, height: 84, margin: 8 });
    expect(boxSize('hud', portrait)).toEqual({ width: 540, height: 268, margin: 20 });
  });

  it('draws a box at its anchor on its display, at the preview scale', () => {
    const preview = buildPreview(displays);
    // HUD top right of the portrait display: x = 1920 + 20 + (1080 - 40 - 540).
    expect(boxRect('hud', { x: 1, y: 0 }, portrait, preview)).toEqual({
      left: (1920 + 520) * 0.125,
      top: 20 * 0.125,
      width: 540 * 0.125,
      height: 268 * 0.125,
    });
    expect(boxRect('dmd', { x: 0.5, y: 0 }, landscape, preview)).toEqual({
      left: 704 * 0.125,
      top: 8 * 0.125,
      width: 64,
      height: 21,
    });
  });

  it('gives an anchor x of 1 for a HUD dragged to the far right, with three decimals at most', () => {
    const preview = buildPreview(displays);
    expect(anchorAt('hud', portrait, preview, 10_000, 0)).toEqual({ x: 1, y: 0 });
    const anchor = anchorAt('hud', portrait, preview, 240 + 33.3, 77.7);
    expect(anchor).toEqual({ x: 0.493, y: 0.373 });
    for (const value of [anchor.x, anchor.y]) {
      expect(Math.round(value * 1000) / 1000).toBe(value);
    }
  });

  it('gives back the anchor of a box that is not moved', () => {
    const preview = buildPreview(displays);
    const rect = boxRect('dmd', { x: 0.25, y: 0.75 }, landscape, preview);
    expect(anchorAt('dmd', landscape, preview, rect.left, rect.top)).toEqual({ x: 0.25, y: 0.75 });
  });
});
