import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { canTurn, isolated, isolatedIfTurning } from './bidi';

describe('outside text in the program’s sentences', () => {
  it.each([
    ['Zoé', '\u2068Zoé\u2069'],
    ['\u202Eabc', '\u2068\u202Eabc\u2069'],
    // A closing mark of its own would end the isolation before the override ends.
    ['\u2069\u202Eabc', '\u2068\u202Eabc\u2069'],
    ['\u2066\u2067\u2068x', '\u2068x\u2069'],
  ])('isolates %j as %j', (text, shown) => {
    expect(isolated(text)).toBe(shown);
  });

  it.each([
    ['Zoé', false],
    ['x'.repeat(4000), false],
    ['1,234 · (ok) — «»', false],
    ['שלום', true],
    ['مرحبا', true],
    ['\u{10900}', true],
    ['\u{1E900}', true],
    ['\u202Dx', true],
    ['\u2066x', true],
    ['\u200Ex', true],
    ['\u061Cx', true],
  ])('tells whether %j could turn a sentence: %s', (text, turns) => {
    expect(canTurn(text)).toBe(turns);
    expect(isolatedIfTurning(text)).toBe(turns ? isolated(text) : text);
  });

  it('keeps the sentence after a reversing name in its own order', () => {
    const sentence = i18n.global.t('match.invite.received', { name: '\u202Eabc' });
    expect(sentence).toBe('\u2068\u202Eabc\u2069 vous invite à un match');
    // Every override the name opens is closed before the program's words begin.
    const inside = sentence.slice(0, sentence.indexOf('\u2069') + 1);
    expect(inside.startsWith('\u2068')).toBe(true);
  });
});
