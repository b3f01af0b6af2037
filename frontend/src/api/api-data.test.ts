import { describe, expect, it } from 'vitest';
import { apiData } from './api-data';

describe('apiData', () => {
  it.each([
    ['a payload wrapped in data', { data: { url: 'u' } }, { url: 'u' }],
    ['a bare payload', { url: 'u' }, { url: 'u' }],
    ['a data that is not an object', { data: 'text' }, {}],
    ['a null data', { data: null }, {}],
    ['an answer that is not an object', 'text', {}],
    ['no answer', null, {}],
  ])('reads %s', (_kind, answer, expected) => {
    expect(apiData<{ url: string }>(answer)).toEqual(expected);
  });
});
