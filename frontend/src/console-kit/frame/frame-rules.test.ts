import { describe, expect, it } from 'vitest';
import {
  captionBox,
  formatStepperValue,
  nextTab,
  tabSlide,
  pageScroll,
  railOffset,
  scrollsWholeZone,
  selectorStep,
  stepDecimals,
  stepperChange,
  type ScrollInput,
  type StepOutcome,
  type TileBox,
} from './frame-rules';

describe('the page scroll', () => {
  // A visible height of 1000 gives a margin of 120.
  it.each<[string, ScrollInput, number]>([
    ['leaves a target well inside alone', { top: 400, height: 200, scroll: 0, visible: 1000 }, 0],
    [
      'scrolls up to a target above, with the margin',
      { top: 500, height: 100, scroll: 600, visible: 1000 },
      380,
    ],
    ['never scrolls above the top', { top: 50, height: 100, scroll: 300, visible: 1000 }, 0],
    [
      'scrolls down so a short zone shows whole',
      { top: 1500, height: 300, scroll: 0, visible: 1000 },
      920,
    ],
    [
      'brings a tall target to the top margin',
      { top: 1500, height: 900, scroll: 0, visible: 1000 },
      1380,
    ],
    [
      'counts the top margin inside the view',
      { top: 119, height: 10, scroll: 0, visible: 1000 },
      0,
    ],
    [
      'scrolls when the bottom margin is crossed',
      { top: 800, height: 100, scroll: 0, visible: 1000 },
      20,
    ],
  ])('%s', (_, input, expected) => {
    expect(pageScroll(input)).toBeCloseTo(expected, 6);
  });

  it.each<[number, number, boolean]>([
    [600, 1000, true],
    [700, 1000, false],
    [900, 1000, false],
  ])('a zone %d high in a view of %d scrolls whole: %s', (zone, visible, whole) => {
    expect(scrollsWholeZone(zone, visible)).toBe(whole);
  });
});

const tiles = (count: number, width = 200, gap = 20): TileBox[] =>
  Array.from({ length: count }, (_, i) => ({ start: i * (width + gap), width }));

describe('the rail offset', () => {
  it.each<[string, TileBox[], number, number, 'start' | 'center', number]>([
    ['a short start rail never moves, first tile', tiles(3), 0, 1000, 'start', 0],
    ['a short start rail never moves, last tile', tiles(3), 2, 1000, 'start', 0],
    ['a long start rail brings the tile to the left edge', tiles(20), 5, 1000, 'start', -1100],
    // 20 tiles end at 19 * 220 + 200 = 4380.
    ['a long start rail stops at its end', tiles(20), 19, 1000, 'start', -3380],
    ['a centre rail centres the first tile', tiles(3), 0, 1000, 'center', 400],
    ['a centre rail centres a later tile', tiles(20), 10, 1000, 'center', -1800],
    ['an empty rail stays', [], 0, 1000, 'start', 0],
    ['an index out of range stays', tiles(2), 4, 1000, 'center', 0],
  ])('%s', (_, boxes, index, viewport, anchor, offset) => {
    expect(railOffset(boxes, index, viewport, anchor)).toBe(offset);
  });

  it('places the caption under the tile, at least 320 px wide', () => {
    expect(captionBox({ start: 440, width: 200 }, -300)).toEqual({ start: 140, width: 320 });
    expect(captionBox({ start: 0, width: 500 }, 10)).toEqual({ start: 10, width: 500 });
  });
});

describe('tab cycling', () => {
  const list = ['a', 'b', 'c'];
  it.each<[string, string, number, string]>([
    ['forward', 'a', 1, 'b'],
    ['forward past the end', 'c', 1, 'a'],
    ['back past the start', 'a', -1, 'c'],
    ['far back', 'b', -4, 'a'],
    ['from an absent tab', 'z', 1, 'b'],
  ])('%s', (_, current, step, next) => {
    expect(nextTab(list, current, step)).toBe(next);
  });

  it('gives the current tab back on an empty list', () => {
    expect(nextTab([], 'x', 1)).toBe('x');
  });
});

describe('tab slide', () => {
  it.each<[string, string, 'left' | 'right']>([
    ['a', 'c', 'left'],
    ['c', 'a', 'right'],
    ['b', 'b', 'right'],
  ])('from %s to %s slides %s', (from, to, direction) => {
    expect(tabSlide(['a', 'b', 'c'], from, to)).toBe(direction);
  });
});

describe('the option selector', () => {
  const options = [{ value: 'low' }, { value: 'mid' }, { value: 'high' }];
  it.each<[string, string, number, boolean, boolean, StepOutcome<string>]>([
    ['steps right', 'low', 1, true, false, { kind: 'change', value: 'mid' }],
    ['steps left', 'mid', -1, true, false, { kind: 'change', value: 'low' }],
    ['wraps past the end', 'high', 1, true, false, { kind: 'change', value: 'low' }],
    ['wraps past the start', 'low', -1, true, false, { kind: 'change', value: 'high' }],
    ['refuses past the end without wrap', 'high', 1, false, false, { kind: 'refuse' }],
    ['refuses past the start without wrap', 'low', -1, false, false, { kind: 'refuse' }],
    [
      'counts an unknown value as the first',
      'other',
      1,
      false,
      false,
      { kind: 'change', value: 'mid' },
    ],
    ['does nothing when disabled', 'low', 1, true, true, { kind: 'none' }],
  ])('%s', (_, value, delta, wrap, disabled, outcome) => {
    expect(selectorStep(options, value, delta, wrap, disabled)).toEqual(outcome);
  });

  it('does nothing without options', () => {
    expect(selectorStep([], 'a', 1, true, false)).toEqual({ kind: 'none' });
  });
});

describe('the stepper', () => {
  it.each<[string, number, number, number, number, number, StepOutcome<number>]>([
    ['steps up', 3, 1, 1, 0, 10, { kind: 'change', value: 4 }],
    ['refuses at the top', 10, 1, 1, 0, 10, { kind: 'refuse' }],
    ['refuses at the bottom', 0, -1, 1, 0, 10, { kind: 'refuse' }],
    ['refuses 1.0 going up by 0.1', 1, 1, 0.1, 0, 1, { kind: 'refuse' }],
    ['gives 0.9 going down from 1.0 by 0.1', 1, -1, 0.1, 0, 1, { kind: 'change', value: 0.9 }],
    ['rounds to the step', 0.7, 1, 0.1, 0, 1, { kind: 'change', value: 0.8 }],
    ['clamps an overshoot', 9, 1, 5, 0, 10, { kind: 'change', value: 10 }],
  ])('%s', (_, value, delta, step, min, max, outcome) => {
    expect(stepperChange({ value, delta, step, min, max })).toEqual(outcome);
  });

  it.each<[number, number]>([
    [1, 0],
    [0.1, 1],
    [0.25, 2],
    [1e-7, 7],
    [2.5e-7, 8],
  ])('a step of %d has %d decimals', (step, decimals) => {
    expect(stepDecimals(step)).toBe(decimals);
  });

  it('shows the value with the decimals of the step', () => {
    expect(formatStepperValue(0.9, 0.1)).toBe('0.9');
    expect(formatStepperValue(1, 0.25)).toBe('1.00');
    expect(formatStepperValue(4, 1)).toBe('4');
  });
});
