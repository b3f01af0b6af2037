/* eslint-disable vue/one-component-per-file -- test pages built in place */
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { idlePresenceSources, type PresenceSources } from '../online/online-hooks';
import { setShellBackdrop, useShellBackdropStore } from '../ui/shell-backdrop';
import { pageTransitionName, playButtonState, seasonPoints } from './shell-rules';

describe('page transitions', () => {
  it.each([
    ['main-store', 'main-table', 'page-slide-forward'],
    ['main-table', 'main-store', 'page-slide-backward'],
    ['main-competition', 'main-home', 'page-slide-backward'],
    ['main-home', 'main-settings', 'page-slide-forward'],
    ['main-play', 'main-settings', 'page-slide-forward'],
    ['nakama-match', 'main-play', 'page-slide-forward'],
    ['main-profile', 'main-home', 'page-slide-forward'],
    ['main-season', 'main-library', 'page-slide-backward'],
  ])('from %s to %s slides %s', (from, to, name) => {
    expect(pageTransitionName(from, to)).toBe(name);
  });
});

describe('play button', () => {
  const state = (part: Partial<PresenceSources>) =>
    playButtonState({ ...idlePresenceSources, ...part });

  it.each([
    [{ soloStarting: true }, 'launching'],
    [{ soloStarting: true, soloInPlay: true }, 'solo'],
    [{ soloInPlay: true, inMatch: true, matchPhase: 'IN_GAME' }, 'solo'],
    [{ inMatch: true, matchPhase: 'WAIT_FOR_END' }, 'match'],
    [{ inMatch: true, matchPhase: 'LOBBY' }, 'lobby'],
    [{}, 'idle'],
  ] as [Partial<PresenceSources>, string][])('%o shows %s', (part, expected) => {
    expect(state(part)).toBe(expected);
  });
});

describe('season chip', () => {
  it.each([
    [12345, '12.345'],
    [0, '0'],
    [1234567, '1.234.567'],
  ])('writes %d points as %s', (points, text) => {
    expect(seasonPoints(points)).toBe(text);
  });
});

describe('backdrop claims', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
  });

  const page = (code: () => string | null) =>
    defineComponent({
      setup() {
        setShellBackdrop(code);
        return () => h('div');
      },
    });

  it('keeps the picture of the page that replaced one being unmounted', async () => {
    const store = useShellBackdropStore();
    const showTable = ref(true);
    const host = mount(
      defineComponent({
        setup() {
          return () => [
            showTable.value ? h(page(() => 'afm')) : null,
            h(page(() => 'store-featured')),
          ];
        },
      }),
    );
    expect(store.backdropCode).toBe('store-featured');
    showTable.value = false;
    await nextTick();
    expect(store.backdropCode).toBe('store-featured');
    host.unmount();
    expect(store.backdropCode).toBeNull();
  });

  it("follows a page's changing code", async () => {
    const store = useShellBackdropStore();
    const code = ref<string | null>('a');
    const host = mount(page(() => code.value));
    code.value = 'b';
    await nextTick();
    expect(store.backdropCode).toBe('b');
    host.unmount();
    expect(store.backdropCode).toBeNull();
  });
});
