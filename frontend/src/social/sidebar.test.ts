import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import { i18n } from '../i18n';
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import { useNakamaState } from '../online';
import AddFriendDialog from './AddFriendDialog.vue';
import { usePlayerProfileNav } from './use-player-profile-nav';

describe('add-friend dialog', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.useFakeTimers();
    return () => vi.useRealTimers();
  });

  it('searches 350 ms after typing at least three characters, and hints below that', async () => {
    const nakama = useNakamaState();
    const searches: string[] = [];
    nakama.searchUsersForFriend = (text: string) => {
      searches.push(text);
      return Promise.resolve();
    };
    const wrapper = mount(AddFriendDialog, { global: { plugins: [i18n] } });
    const field = wrapper.get('[data-field="friend-search"]');
    expect(wrapper.text()).toContain('Commencez à taper pour rechercher un joueur.');
    await field.setValue('ab');
    vi.advanceTimersByTime(1000);
    expect(searches).toEqual([]);
    expect(wrapper.text()).toContain('Saisissez au moins 3 caractères pour rechercher.');
    await field.setValue('abc');
    vi.advanceTimersByTime(349);
    expect(searches).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(searches).toEqual(['abc']);
    wrapper.unmount();
  });
});

describe('profile navigation', () => {
  let shim: FakeShim;
  let answer: boolean;

  beforeEach(() => {
    setActivePinia(createPinia());
    answer = false;
    shim = createFakeShim((cmd) =>
      Promise.resolve(cmd === 'plugin:dialog|message' ? answer : null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
  });

  async function atMatch() {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/m/:match_id', name: 'nakama-match', component: { render: () => null } },
        { path: '/p/:ref?', name: 'main-profile', component: { render: () => null } },
      ],
    });
    await router.push('/m/x');
    const nakama = useNakamaState();
    nakama.activeMatchId = 'match-1';
    let nav: ReturnType<typeof usePlayerProfileNav> | undefined;
    mount(
      defineComponent({
        setup() {
          nav = usePlayerProfileNav();
          return () => h('div');
        },
      }),
      { global: { plugins: [router] } },
    );
    if (nav === undefined) throw new Error('not mounted');
    return { router, nav };
  }

  it('asks before leaving a match for a profile, and stays when cancelled', async () => {
    const { router, nav } = await atMatch();
    await nav.open({ userId: 'friend-1' });
    await flushPromises();
    expect(shim.calls.some((c) => c.cmd === 'plugin:dialog|message')).toBe(true);
    expect(router.currentRoute.value.name).toBe('nakama-match');
    answer = true;
    await nav.open({ userId: 'friend-1' });
    expect(router.currentRoute.value.fullPath).toBe('/p/friend-1');
  });

  it('opens the own profile for the own name in another case', async () => {
    const { router, nav } = await atMatch();
    answer = true;
    const { useAppState } = await import('../app-state/app-state');
    useAppState().userProfile = { id: 1, username: 'Ada' };
    expect(nav.isSelf({ username: 'ada' })).toBe(true);
    await nav.open({ username: 'ADA' });
    expect(router.currentRoute.value.fullPath).toBe('/p');
    expect(useAppState().activeMenu).toBe('main-profile');
  });
});
