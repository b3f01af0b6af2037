import { describe, expect, it } from 'vitest';
import { shownName, shownNameLength } from './outside-name';

describe('shown outside name', () => {
  it.each([
    ['a name within the bound', 'Ada', 'Ada'],
    ['a name at the bound', 'x'.repeat(shownNameLength), 'x'.repeat(shownNameLength)],
    ['a longer name', 'x'.repeat(10_000), `${'x'.repeat(shownNameLength)}…`],
    // Counted as the reader sees letters: a letter and its mark stay together.
    [
      'marks kept with their letter',
      'e\u0301'.repeat(shownNameLength + 1),
      `${'e\u0301'.repeat(shownNameLength)}…`,
    ],
    [
      'a name of marks at the bound',
      'e\u0301'.repeat(shownNameLength),
      'e\u0301'.repeat(shownNameLength),
    ],
  ])('%s', (_case, name, shown) => {
    expect(shownName(name)).toBe(shown);
  });
});
