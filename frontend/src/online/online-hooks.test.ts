import { afterEach, describe, expect, it } from 'vitest';
import {
  addPresenceSources,
  idlePresenceSources,
  onlineHooks,
  resetOnlineHooks,
} from './online-hooks';

afterEach(() => {
  resetOnlineHooks();
});

describe('presence sources', () => {
  it('add up the parts of each feature, whichever registers first', () => {
    let soloTable: string | null = 'afm';
    addPresenceSources(() => ({ matchId: 'm-1', inMatch: true }));
    addPresenceSources(() => ({ soloInPlay: soloTable !== null, soloTableCode: soloTable }));
    expect(onlineHooks.presenceSources()).toEqual({
      ...idlePresenceSources,
      matchId: 'm-1',
      inMatch: true,
      soloInPlay: true,
      soloTableCode: 'afm',
    });
    soloTable = null;
    expect(onlineHooks.presenceSources()).toMatchObject({ soloInPlay: false, inMatch: true });
  });
});
