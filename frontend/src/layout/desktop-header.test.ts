import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import { i18n } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import { waitUntil } from '../test/wait';
import DesktopHeader from './DesktopHeader.vue';

const readCompetitionAhead = vi.hoisted(() => vi.fn());
const readStoreAhead = vi.hoisted(() => vi.fn());
// No advent calendar runs: its entry stays out of the header.
vi.mock('../competition', () => ({
  useAdventCalendar: () => ({ isRunning: ref(false) }),
  readCompetitionAhead,
}));
vi.mock('../shop', () => ({ readStoreAhead }));

const page = (name: string) => defineComponent({ name, setup: () => () => h('div', name) });

let wrapper: ReturnType<typeof mount> | null = null;

beforeEach(() => {
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  setActivePinia(createPinia());
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
});

// The header over the main pages, on home; entry(route) is that page's entry.
async function headerOnHome() {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: ['main-home', 'main-library', 'main-store', 'main-competition'].map((name) => ({
      path: `/${name}`,
      name,
      component: page(name),
    })),
  });
  await router.push('/main-home');
  const header = mount(DesktopHeader, {
    global: { plugins: [i18n, router], stubs: { HeaderPlayButton: true, SeasonChip: true } },
  });
  wrapper = header;
  return { router, entry: (route: string) => header.get(`[data-nav="${route}"]`) };
}

describe('a header entry clicked', () => {
  it('lights at once, and the page it names is current once the navigation ends', async () => {
    const { router, entry } = await headerOnHome();

    await entry('main-store').trigger('click');
    await nextTick();

    expect(entry('main-store').attributes('data-lit')).toBe('');
    expect(entry('main-home').attributes('data-lit')).toBeUndefined();
    // Until the page is shown, the current page is still home's.
    expect(entry('main-home').attributes('aria-current')).toBe('page');
    expect(router.currentRoute.value.name).toBe('main-home');

    expect(await waitUntil(() => router.currentRoute.value.name === 'main-store')).toBe(true);
    await nextTick();
    expect(entry('main-store').attributes('aria-current')).toBe('page');
    expect(entry('main-store').attributes('data-lit')).toBe('');
    expect(entry('main-home').attributes('aria-current')).toBeUndefined();
  });

  it('lights on the press of the pointer, and goes back when the press ends off it', async () => {
    const { router, entry } = await headerOnHome();

    await entry('main-store').trigger('pointerdown', { button: 0 });
    expect(entry('main-store').attributes('data-lit')).toBe('');
    expect(entry('main-home').attributes('data-lit')).toBeUndefined();

    window.dispatchEvent(new MouseEvent('pointerup'));
    expect(await waitUntil(() => entry('main-home').attributes('data-lit') === '')).toBe(true);
    expect(entry('main-store').attributes('data-lit')).toBeUndefined();
    expect(router.currentRoute.value.name).toBe('main-home');

    await entry('main-store').trigger('pointerdown', { button: 0 });
    window.dispatchEvent(new MouseEvent('pointerup'));
    await entry('main-store').trigger('click');
    expect(await waitUntil(() => router.currentRoute.value.name === 'main-store')).toBe(true);
    await nextTick();
    expect(entry('main-store').attributes('data-lit')).toBe('');
    expect(entry('main-store').attributes('aria-current')).toBe('page');
  });

  it('reads a page ahead while the pointer or the focus is on its entry, only there', async () => {
    readCompetitionAhead.mockClear();
    readStoreAhead.mockClear();
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/', name: 'main-home', component: page('main-home') }],
    });
    await router.push('/');
    const header = mount(DesktopHeader, {
      global: { plugins: [i18n, router], stubs: { HeaderPlayButton: true, SeasonChip: true } },
    });
    wrapper = header;
    await header.get('[data-nav="main-store"]').trigger('pointerenter');
    await header.get('[data-nav="main-library"]').trigger('focus');
    expect(readCompetitionAhead).not.toHaveBeenCalled();
    expect(readStoreAhead).toHaveBeenCalledTimes(1);
    await header.get('[data-nav="main-competition"]').trigger('pointerenter');
    await header.get('[data-nav="main-competition"]').trigger('focus');
    expect(readCompetitionAhead).toHaveBeenCalledTimes(2);
    await header.get('[data-nav="main-store"]').trigger('focus');
    expect(readStoreAhead).toHaveBeenCalledTimes(2);
  });
});
