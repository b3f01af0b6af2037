import { describe, expect, it } from 'vitest';
import { anchorAfterKey } from './anchor-keys';

const press = (key: string, extra: Partial<{ shiftKey: boolean; ctrlKey: boolean }> = {}) => ({
  key,
  shiftKey: false,
  ...extra,
});

describe('moving a placed box with the arrow keys', () => {
  const cases = [
    {
      name: 'right by a small step',
      at: { x: 0.5, y: 0.5 },
      key: press('ArrowRight'),
      to: { x: 0.51, y: 0.5 },
    },
    {
      name: 'up by a small step',
      at: { x: 0.5, y: 0.5 },
      key: press('ArrowUp'),
      to: { x: 0.5, y: 0.49 },
    },
    {
      name: 'left by a large step with Shift',
      at: { x: 0.5, y: 0.2 },
      key: press('ArrowLeft', { shiftKey: true }),
      to: { x: 0.4, y: 0.2 },
    },
    {
      name: 'down by a large step with Shift',
      at: { x: 0, y: 0.3 },
      key: press('ArrowDown', { shiftKey: true }),
      to: { x: 0, y: 0.4 },
    },
    {
      name: 'no further than the edge',
      at: { x: 0.95, y: 0.02 },
      key: press('ArrowRight', { shiftKey: true }),
      to: { x: 1, y: 0.02 },
    },
    {
      name: 'no further than the top',
      at: { x: 0.3, y: 0.004 },
      key: press('ArrowUp'),
      to: { x: 0.3, y: 0 },
    },
  ];
  for (const c of cases) {
    it(`moves ${c.name}, rounded to three decimals`, () => {
      expect(anchorAfterKey(c.at, c.key)).toEqual(c.to);
    });
  }

  it('leaves other keys and arrows with Ctrl to the page', () => {
    expect(anchorAfterKey({ x: 0.5, y: 0.5 }, press('Enter'))).toBeNull();
    expect(anchorAfterKey({ x: 0.5, y: 0.5 }, press('ArrowLeft', { ctrlKey: true }))).toBeNull();
  });
});
