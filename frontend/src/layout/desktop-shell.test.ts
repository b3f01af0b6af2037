import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, watch } from 'vue';
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router';
import { i18n } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import { waitUntil } from '../test/wait';
import DesktopShell from './DesktopShell.vue';
import { setShellBackdrop, useShellBackdropStore } from '../ui/shell-backdrop';

const page = (name: string, code: string | null) =>
  defineComponent({
    name,
    setup() {
      if (code !== null) setShellBackdrop(() => code);
      return () => h('div', { 'data-test-page': name });
    },
  });

const frameStubs = {
  ChatDock: true,
  NakamaSidebar: true,
  DesktopHeader: true,
  ShellAmbience: true,
  ShellBackdrop: true,
};

let router: Router;
let wrapper: ReturnType<typeof mount> | null = null;

beforeEach(() => {
  setActivePinia(createPinia());
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      {
        path: '/main',
        component: DesktopShell,
        children: [
          { path: 'table', name: 'main-table', component: page('table', 'afm') },
          { path: 'library', name: 'main-library', component: page('library', 'afm') },
          { path: 'store', name: 'main-store', component: page('store', 'store-featured') },
          { path: 'settings', name: 'main-settings', component: page('settings', null) },
        ],
      },
    ],
  });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
});

async function shellAt(path: string) {
  await router.push(path);
  wrapper = mount(
    defineComponent(() => () => h(RouterView)),
    // The real page transition, whose old page goes before the next one is built.
    { global: { plugins: [i18n, router], stubs: { ...frameStubs, transition: false } } },
  );
  return wrapper;
}

describe('the backdrop across a page change', () => {
  it.each([
    ['a table page to another page of the same table', '/main/library', 'library', 'afm'],
    ['a table page to the store home', '/main/store', 'store', 'store-featured'],
    ['a table page to a page without a table', '/main/settings', 'settings', null],
  ])('from %s never clears the picture the next page keeps', async (_case, to, next, kept) => {
    const store = useShellBackdropStore();
    const shell = await shellAt('/main/table');
    expect(store.backdropCode).toBe('afm');
    const seen: (string | null)[] = [];
    watch(
      () => store.backdropCode,
      (code) => seen.push(code),
      { flush: 'sync' },
    );

    await router.push(to);
    expect(await waitUntil(() => shell.find(`[data-test-page="${next}"]`).exists())).toBe(true);

    expect(store.backdropCode).toBe(kept);
    // Only the next page's own picture (or its absence) ever shows: no blank in between.
    expect(seen).toEqual(kept === 'afm' ? [] : [kept]);
  });
});

describe('a page change', () => {
  it('builds the next page as the navigation ends, without waiting for the old one to leave', async () => {
    const shell = await shellAt('/main/table');
    expect(shell.find('[data-test-page="table"]').exists()).toBe(true);

    await router.push('/main/store');
    await nextTick();

    expect(shell.find('[data-test-page="store"]').exists()).toBe(true);
  });

  it('shows the next page in its first frame where the view draws without a GPU', async () => {
    vi.stubGlobal('__TAVRIX__', { ...createFakeShim(), rendering: 'software' });
    const shell = await shellAt('/main/table');

    await router.push('/main/store');
    await nextTick();

    // No starting class that hides the page until a frame has passed, and the old page gone.
    const next = shell.get('[data-test-page="store"]').element.parentElement;
    expect(next?.className).not.toMatch(/page-slide-/);
    expect(shell.find('[data-test-page="table"]').exists()).toBe(false);
  });
});
