import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createMemoryHistory, createRouter } from 'vue-router';
import { onlineHooks, setOnlineHooks } from '../online';
import { resetOnlineHooks } from '../online/online-hooks';
import { useSoloPlay } from '../play';
import { useOnlineMatchStore } from './online-match-store';
import { installMatchHooks } from './session-hooks';

const router = () => createRouter({ history: createMemoryHistory(), routes: [] });

beforeEach(() => {
  setActivePinia(createPinia());
});

afterEach(() => {
  resetOnlineHooks();
});

describe('presence sources of the match and the solo controllers', () => {
  it.each([
    { first: 'match', order: ['match', 'solo'] },
    { first: 'solo', order: ['solo', 'match'] },
  ])('keep both parts when the $first part registers first', ({ order }) => {
    for (const part of order) {
      if (part === 'match') installMatchHooks(router());
      else useSoloPlay();
    }
    const solo = useSoloPlay();
    const match = useOnlineMatchStore();
    match.enterMatch('m-1');
    solo.isSessionStarting = true;
    solo.currentTableCode = 'afm';
    expect(onlineHooks.presenceSources()).toMatchObject({
      matchId: 'm-1',
      inMatch: true,
      soloStarting: true,
      soloTableCode: 'afm',
      matchPlayerIds: [],
    });
  });

  it('survive the match hooks installed again and the other hooks set after them', () => {
    useSoloPlay().currentTableCode = 'afm';
    installMatchHooks(router());
    installMatchHooks(router());
    setOnlineHooks({ resetChatDock: () => undefined });
    useOnlineMatchStore().enterMatch('m-2');
    expect(onlineHooks.presenceSources()).toMatchObject({ matchId: 'm-2', soloTableCode: 'afm' });
  });
});
