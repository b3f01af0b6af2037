import { describe, expect, it } from 'vitest';
import { i18n } from '../i18n';
import { isolated } from './bidi';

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

  it('keeps the sentence after a reversing name in its own order', () => {
    const sentence = i18n.global.t('match.invite.received', { name: isolated('\u202Eabc') });
    expect(sentence).toBe('\u2068\u202Eabc\u2069 vous invite à un match');
    // Every override the name opens is closed before the program's words begin.
    const inside = sentence.slice(0, sentence.indexOf('\u2069') + 1);
    expect(inside.startsWith('\u2068')).toBe(true);
  });
});
