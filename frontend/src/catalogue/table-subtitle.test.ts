import { describe, expect, it } from 'vitest';
import { subtitleOf } from './table-subtitle';

describe('table subtitle', () => {
  it.each([
    ['Bally', 1995, 'Bally · 1995'],
    ['', '1995', '1995'],
    ['Stern', null, 'Stern'],
    [null, undefined, ''],
    ['  Gottlieb ', ' ', 'Gottlieb'],
  ] as const)('subtitle of %o and %o is %o', (brand, year, expected) => {
    expect(subtitleOf(brand, year)).toBe(expected);
  });
});
