import { describe, expect, it } from 'vitest';
import { cropAfterKey } from './crop-keys';

const image = { width: 800, height: 600 };
const area = { left: 100, top: 100, width: 300, height: 300 };
const press = (key: string, shiftKey = false) => ({ key, shiftKey });

describe('the avatar crop from the keyboard', () => {
  it('moves the square by 2 % of the shorter side, 10 % with Shift', () => {
    expect(cropAfterKey(area, image, press('ArrowRight'))).toEqual({ ...area, left: 112 });
    expect(cropAfterKey(area, image, press('ArrowUp', true))).toEqual({ ...area, top: 40 });
  });

  it('grows and shrinks the square about its centre', () => {
    expect(cropAfterKey(area, image, press('+'))).toEqual({
      left: 88,
      top: 88,
      width: 324,
      height: 324,
    });
    expect(cropAfterKey(area, image, press('-', true))).toEqual({
      left: 160,
      top: 160,
      width: 180,
      height: 180,
    });
  });

  it('never grows the square past the picture', () => {
    const large = { left: 0, top: 0, width: 590, height: 590 };
    expect(cropAfterKey(large, image, press('+'))?.width).toBe(600);
  });

  it('leaves other keys to the page', () => {
    expect(cropAfterKey(area, image, press('Tab'))).toBeNull();
    expect(
      cropAfterKey(area, image, { key: 'ArrowLeft', shiftKey: false, ctrlKey: true }),
    ).toBeNull();
  });
});
