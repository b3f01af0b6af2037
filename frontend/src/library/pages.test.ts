import { resetMediaCacheForTests } from '../api/media-cache';
import { stubEmptyMediaShell } from '../test/media-shell';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RouterView, createRouter, createWebHistory } from 'vue-router';
import { apiBaseUrl } from '../api/headers';
import { queryClient } from '../api/query-client';
import type { CatalogueGame } from '../catalogue';
import { i18n } from '../i18n';
import type { InstalledTable } from '../app-state/installation-manifest';
import { createFakeShim } from '../native/fake-shim';
import { useSoloPlay } from '../play';
import { useAppState } from '../app-state/app-state';
import HorizontalRail from '../shop/HorizontalRail.vue';
import { waitUntil } from '../test/wait';
import MainLibraryView from '../views/desktop/MainLibraryView.vue';
import MainStoreView from '../views/desktop/MainStoreView.vue';
import MainTableView from '../views/desktop/MainTableView.vue';

const blank = { render: () => null };
const shot = (name: string) => `${apiBaseUrl()}/media/9/original/${name}`;

function catalogueGame(id: number, code: string, name: string, year: number): CatalogueGame {
  return {
    id,
    code,
    name,
    brand: { name: 'Bally' },
    releaseYear: year,
    createdAt: `2024-0${String(id)}-01T00:00:00Z`,
    description: `# ${name}\n\nAbout ${name} (the best).`,
    poster: null,
    banner: null,
    hero: null,
    cover: null,
    logo: null,
  };
}

const games = [
  catalogueGame(1, 'afm', 'Attack from Mars', 1995),
  catalogueGame(2, 'mm', 'Medieval Madness', 1997),
  catalogueGame(3, 'tz', 'Twilight Zone', 1993),
];

function installed(code: string, name: string): InstalledTable {
  return {
    code,
    name,
    brand: 'Bally',
    year: '1995',
    version: '1.2',
    image: '',
    tableAuthor: 'Someone',
    dmd: null,
    hasNvram: false,
    files: [],
  };
}

let catalogue: CatalogueGame[] = games;
let details: unknown = { data: {} };

// The web API: the catalogue, a table's details, an empty list for anything else.
function stubWebApi(): void {
  catalogue = games;
  details = { data: {} };
  vi.stubGlobal('fetch', (input: RequestInfo | URL) => {
    const url = input instanceof Request ? input.url : String(input);
    const body = url.includes('/games/with-release')
      ? catalogue
      : /\/games\/\d+/.test(url)
        ? details
        : { data: [] };
    return Promise.resolve(new Response(JSON.stringify(body)));
  });
}

async function mountAt(path: string, manifest: InstalledTable[]) {
  useAppState().installationManifest = manifest;
  // A fresh page history each time: the first page has no previous one.
  window.history.replaceState(null, '', '/');
  const router = createRouter({
    history: createWebHistory(),
    routes: [
      { path: '/library/:code?', name: 'main-library', component: MainLibraryView },
      { path: '/table/:code', name: 'main-table', component: MainTableView },
      { path: '/store', name: 'main-store', component: MainStoreView },
      { path: '/season/:publicId', name: 'main-season', component: blank },
      { path: '/home', name: 'main-home', component: blank },
    ],
  });
  await router.push(path);
  // The play panel and the DMD editor have tests of their own.
  const wrapper = mount(RouterView, {
    attachTo: document.body,
    global: { plugins: [router, i18n], stubs: { TablePlayPanel: true, DmdPositionEditor: true } },
  });
  await waitUntil(
    () => queryClient.getQueryState(['v1.games.with_release', {}])?.status === 'success',
  );
  await flushPromises();
  return { router, wrapper };
}

describe('library and table pages', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    i18n.global.locale.value = 'en';
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    stubWebApi();
    queryClient.clear();
  });
  afterEach(() => {
    document.body.innerHTML = '';
    i18n.global.locale.value = 'fr';
  });

  it('shows the empty panel without installed tables, with a way to the store', async () => {
    const { router, wrapper } = await mountAt('/library', []);
    expect(wrapper.find('[data-library-empty]').text()).toContain('Your library is empty');
    await wrapper.get('[data-action="browse-tables"]').trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.name).toBe('main-store');
  });

  it('plays a table from its overview card without opening it, and not while a game runs', async () => {
    const solo = useSoloPlay();
    const started: string[] = [];
    solo.startGame = (code: string) => {
      started.push(code);
      return Promise.resolve();
    };
    const tracked: [string, unknown][] = [];
    vi.stubGlobal('umami', {
      track: (event: string, data: unknown) => tracked.push([event, data]),
    });
    const { router, wrapper } = await mountAt('/library', [installed('afm', 'Attack from Mars')]);
    const play = wrapper.get('[data-table-card="afm"] [data-action="play"]');
    await play.trigger('click');
    expect(started).toEqual(['afm']);
    expect(tracked).toEqual([['play_solo_game_afm', { game_name: 'Attack from Mars' }]]);
    expect(router.currentRoute.value.params['code']).toBe('');
    solo.isInPlay = true;
    await flushPromises();
    expect(play.attributes('disabled')).toBeDefined();
  });

  it('shows the overview for a code that is not installed', async () => {
    const { wrapper } = await mountAt('/library/mm', [installed('afm', 'Attack from Mars')]);
    expect(wrapper.find('[data-library-overview]').exists()).toBe(true);
    expect(wrapper.find('[data-table-detail]').exists()).toBe(false);
    expect(wrapper.get('[data-library-all]').attributes('aria-current')).toBe('page');
  });

  it('moves with the arrow keys, wrapping from the first row to the last', async () => {
    const { router, wrapper } = await mountAt('/library/afm', [
      installed('afm', 'Attack from Mars'),
      installed('mm', 'Medieval Madness'),
      installed('tz', 'Twilight Zone'),
    ]);
    const first = wrapper.get('[data-library-row="afm"]');
    expect(first.attributes('aria-current')).toBe('true');
    await first.trigger('keydown', { key: 'ArrowUp' });
    await flushPromises();
    expect(router.currentRoute.value.params['code']).toBe('tz');
    expect(document.activeElement?.getAttribute('data-library-row')).toBe('tz');
    await wrapper.get('[data-library-row="tz"]').trigger('keydown', { key: 'ArrowDown' });
    await flushPromises();
    expect(router.currentRoute.value.params['code']).toBe('afm');
  });

  it('keeps the list search while the selected table changes', async () => {
    const { router, wrapper } = await mountAt('/library', [
      installed('afm', 'Attack from Mars'),
      installed('mm', 'Medieval Madness'),
    ]);
    await wrapper.get('[data-library-search]').setValue('madness');
    expect(wrapper.findAll('[data-library-row]')).toHaveLength(1);
    await router.push('/library/mm');
    await flushPromises();
    expect(wrapper.find('[data-table-detail="mm"]').exists()).toBe(true);
    expect((wrapper.get('[data-library-search]').element as HTMLInputElement).value).toBe(
      'madness',
    );
    expect(wrapper.findAll('[data-library-row]')).toHaveLength(1);
  });

  it('shows no screenshot link, card or grid for a table without screenshots', async () => {
    const { wrapper } = await mountAt('/table/mm', []);
    expect(wrapper.find('[data-table-detail="mm"]').exists()).toBe(true);
    expect(wrapper.find('[data-link="screenshots"]').exists()).toBe(false);
    expect(wrapper.find('[data-card="screenshots"]').exists()).toBe(false);
    expect(wrapper.find('[data-screenshot-grid]').exists()).toBe(false);
    // The catalogue's description stands in: its summary skips the heading.
    expect(wrapper.get('[data-summary]').text()).toBe('About Medieval Madness.');
  });

  it('opens the viewer at a screenshot, large where there is one, none from another host', async () => {
    details = {
      description: 'Details.',
      screenshotUrls: [shot('a.png'), shot('b.png'), 'https://tracker.example.net/c.png'],
      screenshotUrlsLarge: [shot('a-large.png'), 'https://tracker.example.net/b-large.png'],
    };
    resetMediaCacheForTests();
    const downloads = stubEmptyMediaShell();
    const { wrapper } = await mountAt('/table/mm', []);
    expect(wrapper.get('[data-link="screenshots"]').text()).toBe('Screenshots (2)');
    expect(wrapper.get('[data-card="screenshots"]').text()).toContain('2 screenshots');
    const grid = wrapper.get('[data-screenshot-grid]').findAll('button');
    expect(grid).toHaveLength(2);
    await grid[1]?.trigger('click');
    await flushPromises();
    const image = wrapper.get('[data-viewer-image]');
    // A large screenshot from another host gives way to its normal one, shown from its copy.
    expect(image.attributes('src')).toMatch(/^tavrix-asset:.*screenshot-/);
    expect(image.attributes('alt')).toBe('Medieval Madness 2');
    await wrapper.get('[data-viewer-thumb="0"]').trigger('click');
    await flushPromises();
    expect(wrapper.get('[data-viewer-image]').attributes('src')).toMatch(/^tavrix-asset:/);
    expect(downloads).toContain(shot('b.png'));
    expect(downloads).toContain(shot('a-large.png'));
    expect(downloads.some((url) => url.includes('tracker.example'))).toBe(false);
  });

  it('says a code absent from the catalogue cannot be found', async () => {
    const { wrapper } = await mountAt('/table/nope', []);
    expect(wrapper.get('[data-table-not-found]').text()).toContain(
      'This table could not be found.',
    );
  });

  it.each([
    ['a deep link opens the store', ['/table/mm'], 'main-store'],
    ['after another page it goes back', ['/home', '/table/mm'], 'main-home'],
  ])('back: %s', async (_label, [first, ...rest], expected) => {
    const { router, wrapper } = await mountAt(first ?? '', []);
    for (const path of rest) await router.push(path);
    await flushPromises();
    await wrapper.get('[data-action="back"]').trigger('click');
    expect(await waitUntil(() => router.currentRoute.value.name === expected)).toBe(true);
  });

  it('links an installed catalogue table to the library, and the library page to the catalogue', async () => {
    const manifest = [installed('mm', 'Medieval Madness')];
    const catalog = await mountAt('/table/mm', manifest);
    expect(catalog.wrapper.find('[data-link="library"]').exists()).toBe(true);
    expect(catalog.wrapper.find('[data-badge="installed"]').exists()).toBe(true);
    catalog.wrapper.unmount();
    const library = await mountAt('/library/mm', manifest);
    expect(library.wrapper.find('[data-link="catalog"]').exists()).toBe(true);
    expect(library.wrapper.get('[data-card="info"]').text()).toContain('Someone');
  });
});

describe('store page', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    i18n.global.locale.value = 'en';
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    stubWebApi();
    queryClient.clear();
  });
  afterEach(() => {
    document.body.innerHTML = '';
    i18n.global.locale.value = 'fr';
  });

  it('hides the featured card and the rows under the Installed filter and shows Results', async () => {
    const { wrapper } = await mountAt('/store', [installed('tz', 'Twilight Zone')]);
    expect(wrapper.find('[data-store-featured]').exists()).toBe(true);
    expect(wrapper.find('[data-store-row="new"]').exists()).toBe(true);
    expect(wrapper.get('[data-store-catalog] h2').text()).toBe('Full catalog');
    await wrapper.get('[data-store-filter="install"]').setValue('installed');
    expect(wrapper.find('[data-store-featured]').exists()).toBe(false);
    expect(wrapper.find('[data-store-row="new"]').exists()).toBe(false);
    expect(wrapper.get('[data-store-catalog] h2').text()).toBe('Results');
    expect(
      wrapper
        .findAll('[data-store-catalog] [data-table-card]')
        .map((c) => c.attributes('data-table-card')),
    ).toEqual(['tz']);
    await wrapper.get('[data-store-reset]').trigger('click');
    expect(wrapper.find('[data-store-featured]').exists()).toBe(true);
    expect(wrapper.findAll('[data-store-catalog] [data-table-card]')).toHaveLength(3);
  });

  it('opens the table page from a card', async () => {
    const { router, wrapper } = await mountAt('/store', []);
    await wrapper.get('[data-store-catalog] [data-table-card="afm"]').trigger('click');
    expect(await waitUntil(() => router.currentRoute.value.name === 'main-table')).toBe(true);
    expect(router.currentRoute.value.params['code']).toBe('afm');
  });

  it('says so when the catalogue is empty', async () => {
    catalogue = [];
    const { wrapper } = await mountAt('/store', []);
    expect(wrapper.get('[data-store-empty]').text()).toBe('No tables found');
  });
});

describe('horizontal rail', () => {
  it('shows each button only while there is more to scroll that way', async () => {
    const wrapper = mount(HorizontalRail, {
      slots: { default: '<div>a</div><div>b</div>' },
      global: { plugins: [i18n] },
    });
    const track = wrapper.get('.rail-track').element as HTMLElement;
    Object.defineProperty(track, 'clientWidth', { value: 300 });
    Object.defineProperty(track, 'scrollWidth', { value: 1000 });
    const scrolled: number[] = [];
    track.scrollBy = ((options: ScrollToOptions) => scrolled.push(options.left ?? 0)) as never;
    const at = async (left: number) => {
      track.scrollLeft = left;
      await wrapper.get('.rail-track').trigger('scroll');
    };
    await at(0);
    expect(wrapper.find('[data-rail-prev]').exists()).toBe(false);
    await wrapper.get('[data-rail-next]').trigger('click');
    expect(scrolled).toEqual([255]);
    await at(300);
    expect(wrapper.find('[data-rail-prev]').exists()).toBe(true);
    await at(700);
    expect(wrapper.find('[data-rail-next]').exists()).toBe(false);
    await wrapper.get('[data-rail-prev]').trigger('click');
    expect(scrolled).toEqual([255, -255]);
  });
});
