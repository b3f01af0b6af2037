import { describe, expect, it } from 'vitest';
import { formatLogArgs } from './log-format';

describe('formatLogArgs', () => {
  const cyclic: Record<string, unknown> = {};
  cyclic['self'] = cyclic;

  const cases: { name: string; args: unknown[]; expected: string }[] = [
    { name: 'nothing', args: [], expected: '' },
    {
      name: 'strings as they are',
      args: ['loaded', 'table «été»'],
      expected: 'loaded table «été»',
    },
    {
      name: 'scalars',
      args: [1, true, null, undefined, 10n],
      expected: '1 true null undefined 10',
    },
    { name: 'objects as JSON', args: ['state', { a: [1, 'b'] }], expected: 'state {"a":[1,"b"]}' },
    { name: 'a cycle', args: [cyclic], expected: '[object Object]' },
    { name: 'a function', args: [function named() {}], expected: '[function named]' },
  ];
  for (const { name, args, expected } of cases) {
    it(`formats ${name}`, () => {
      expect(formatLogArgs(args)).toBe(expected);
    });
  }

  it('keeps the message of an error and its stack', () => {
    const error = new TypeError('bad table');
    const line = formatLogArgs(['failed:', error]);
    expect(line.startsWith('failed: ')).toBe(true);
    expect(line).toContain('TypeError: bad table');
    expect(line).toContain('log-format.test.ts');
  });

  it('names an error that has no stack', () => {
    const error = new RangeError('too far');
    error.stack = '';
    expect(formatLogArgs([error])).toBe('RangeError: too far');
  });

  it('adds the name and message when the stack holds only frames', () => {
    const error = new Error('boom');
    error.stack = 'load@tavrix-app://localhost/assets/index.js:1:2';
    expect(formatLogArgs([error])).toBe(
      'Error: boom\nload@tavrix-app://localhost/assets/index.js:1:2',
    );
  });
});
