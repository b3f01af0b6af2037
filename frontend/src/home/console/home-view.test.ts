import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { createMemoryHistory, createRouter, RouterView, type Router } from 'vue-router';
import { queryClient } from '../../api/query-client';
import { scriptApi, type ScriptedApi } from '../../competition/test-support';
import { i18n, setI18nLocale } from '../../i18n';
import {
  normalizeInstallationManifest,
  type InstalledTable,
} from '../../app-state/installation-manifest';
import { createFakeShim } from '../../native/fake-shim';
import { useSoloPlay } from '../../play';
import { useAppState } from '../../app-state/app-state';
import ConsoleHomeView from '../../views/console/ConsoleHomeView.vue';
import { useConsoleActionRegistry } from '../../console-kit/action-registry';
import { useConsoleFocus } from '../../console-kit/focus';
import * as sounds from '../../ui/sounds';
import { slowMachine } from '../../test/wait';
import { inThreadWorker } from '../../test/markdown-worker';
import { setMarkdownWorkerFactory } from '../../ui/markdown-renderer';

const blank = defineComponent({ render: () => h('div') });

const table = (code: string, name: string, brand: string, year: string): InstalledTable => ({
  code,
  name,
  brand,
  year,
  version: '1.0',
  image: '',
  tableAuthor: null,
  dmd: null,
  hasNvram: false,
  files: [],
});

const news = [
  {
    id: 1,
    title: 'Coupe d’hiver',
    description: null,
    content: 'Tout est **prêt**.\n\n<script>alert(1)</script>',
    publishedAt: null,
    createdAt: '2026-12-01T10:00:00Z',
  },
];

let api: ScriptedApi;
let router: Router;
let wrapper: VueWrapper | null = null;

async function mountHome(manifest: InstalledTable[], lastPlayed: string | null = null) {
  const appState = useAppState();
  appState.installationManifest = manifest;
  appState.lastPlayedTableCode = lastPlayed;
  appState.lastPlayedAt = lastPlayed === null ? null : new Date(Date.now() - 120_000).toISOString();
  router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/console/home', name: 'console-home', component: ConsoleHomeView },
      { path: '/console/store', name: 'console-store', component: blank },
      { path: '/console/table/:code', name: 'console-table', component: blank },
      { path: '/console/library', name: 'console-library', component: blank },
      { path: '/console/friends', name: 'console-friends', component: blank },
      { path: '/console/competition', name: 'console-competition', component: blank },
    ],
  });
  await router.push('/console/home');
  wrapper = mount(RouterView, { attachTo: document.body, global: { plugins: [router, i18n] } });
  await flushPromises();
  await vi.waitFor(() => {
    expect(document.querySelector('[data-feed-card="news:1"]')).not.toBeNull();
  }, slowMachine);
  return wrapper;
}

const registry = () => useConsoleActionRegistry();
const hints = () => registry().hints.map((hint) => `${hint.action}:${hint.label}`);
const codes = () =>
  [...document.querySelectorAll<HTMLElement>('[data-console-zone="recent"] [data-capsule]')].map(
    (capsule) => capsule.dataset['capsule'],
  );

async function focusOn(css: string): Promise<void> {
  const element = document.querySelector<HTMLElement>(css);
  if (element === null) throw new Error(`nothing at ${css}`);
  // The pointer moves onto the element in one instant, however long a loaded machine takes
  // between the two events.
  const now = vi.spyOn(performance, 'now').mockReturnValue(performance.now());
  try {
    element.dispatchEvent(new PointerEvent('pointermove', { bubbles: true }));
    element.dispatchEvent(new PointerEvent('pointerenter'));
  } finally {
    now.mockRestore();
  }
  await flushPromises();
}

beforeEach(() => {
  setActivePinia(createPinia());
  setI18nLocale('fr');
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  for (const name of ['playMove', 'playTab', 'playSelect', 'playBack', 'playRefusal'] as const) {
    vi.spyOn(sounds, name).mockImplementation(() => undefined);
  }
  queryClient.clear();
  api = scriptApi();
  api.answers.set('/api/v1/news/latest', { data: news });
  api.answers.set('/api/v1/games/recent', { data: [] });
  api.answers.set('/api/v1/games/with-release', { data: [] });
  api.answers.set('/api/v1/tournaments/active', { data: [] });
  api.answers.set('/api/v1/seasons/current', { data: null });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = '';
  setI18nLocale('fr');
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the console home page', () => {
  it('holds only the store tile without an installed table, and offers no table actions', async () => {
    await mountHome([]);
    expect(codes()).toEqual([]);
    const store = document.querySelector('[data-home-store]');
    expect(store?.textContent.trim()).toBe('Parcourir le magasin');
    expect(document.querySelector('[data-home-caption]')).toBeNull();
    await vi.waitFor(() => {
      expect(useConsoleFocus().focusedEl).toBe(store);
    }, slowMachine);
    expect(hints()).toEqual(['tabPrev:Sections']);
    (store as HTMLElement).click();
    await flushPromises();
    expect(router.currentRoute.value.name).toBe('console-store');
  });

  it('lists the installed tables, the last played first and expanded, with its caption', async () => {
    await mountHome(
      [
        table('tz', 'Twilight Zone', 'Bally', '1993'),
        table('afm', 'Attack from Mars', 'Bally', '1995'),
        table('mm', 'Medieval Madness', 'Williams', '1997'),
      ],
      'mm',
    );
    expect(codes()).toEqual(['mm', 'afm', 'tz']);
    expect(document.querySelector('[data-expanded="true"]')?.getAttribute('data-capsule')).toBe(
      'mm',
    );
    await vi.waitFor(() => {
      expect(document.querySelector('[data-home-caption-name]')?.textContent).toBe(
        'Medieval Madness',
      );
    }, slowMachine);
    expect(document.querySelector('[data-home-caption-detail]')?.textContent.trim()).toBe(
      'Joué il y a 2 minutes',
    );
    expect(hints()).toEqual(['tabPrev:Sections', 'x:Détails', 'confirm:Jouer']);

    // Another capsule takes the expansion and the caption; the store tile clears the table.
    await focusOn('[data-capsule="tz"]');
    expect(document.querySelector('[data-expanded="true"]')?.getAttribute('data-capsule')).toBe(
      'tz',
    );
    expect(document.querySelector('[data-home-caption-detail]')?.textContent.trim()).toBe(
      'Bally · 1993',
    );
    await focusOn('[data-home-store]');
    expect(document.querySelector('[data-expanded="true"]')?.getAttribute('data-capsule')).toBe(
      'mm',
    );
    expect(document.querySelector('[data-home-caption]')).toBeNull();
    expect(hints()).toEqual(['tabPrev:Sections']);
  });

  it('gives the first focus to the expanded capsule of a record holding its year as a number', async () => {
    const stored = { ...table('afm', 'Attack from Mars', 'Bally', ''), year: 1995 };
    await mountHome(normalizeInstallationManifest([stored]));
    const capsule = document.querySelector('[data-expanded="true"]');
    expect(capsule?.getAttribute('data-capsule')).toBe('afm');
    await vi.waitFor(() => {
      expect(useConsoleFocus().focusedEl).toBe(capsule);
    }, slowMachine);
    expect(document.querySelector('[data-home-caption-detail]')?.textContent.trim()).toBe(
      'Bally · 1995',
    );
    expect(hints()).toEqual(['tabPrev:Sections', 'x:Détails', 'confirm:Jouer']);
  });

  it('starts a solo game from a capsule and opens its details with X', async () => {
    const started: string[] = [];
    useSoloPlay().startGame = (code: string) => {
      started.push(code);
      return Promise.resolve();
    };
    await mountHome([table('afm', 'Attack from Mars', 'Bally', '1995')]);
    await focusOn('[data-capsule="afm"]');
    document.querySelector<HTMLElement>('[data-capsule="afm"]')?.click();
    expect(started).toEqual(['afm']);
    registry().dispatch('x');
    await flushPromises();
    expect(router.currentRoute.value.fullPath).toBe('/console/table/afm');
  });

  it('switches the feed tabs with the shoulders, both ways round', async () => {
    await mountHome([]);
    const shown = () => document.querySelector<HTMLElement>('[data-home-tab]')?.dataset['homeTab'];
    const steps: [string, string][] = [
      ['tabNext', 'friends'],
      ['tabNext', 'tournaments'],
      ['tabNext', 'recommended'],
      ['tabNext', 'news'],
      ['tabPrev', 'recommended'],
    ];
    for (const [action, tab] of steps) {
      registry().dispatch(action as 'tabNext' | 'tabPrev');
      await vi.waitFor(() => {
        expect(shown()).toBe(tab);
      }, slowMachine);
    }
    expect(sounds.playTab).toHaveBeenCalledTimes(steps.length);
    expect(document.querySelector('[data-home-empty]')?.textContent.trim()).toBe(
      'Aucune recommandation pour le moment.',
    );
    registry().dispatch('tabPrev');
    await vi.waitFor(() => {
      expect(document.querySelector('[data-home-empty]')?.textContent.trim()).toBe(
        'Aucun tournoi en cours.',
      );
    }, slowMachine);
  });

  it('keeps the focus in the feed when the tab changes under it', async () => {
    api.answers.set('/api/v1/games/recent', {
      data: [{ id: 9, code: 'gz', name: 'Godzilla', createdAt: '2026-12-01T00:00:00Z' }],
    });
    await mountHome([table('afm', 'Attack from Mars', 'Bally', '1995')]);
    const focus = useConsoleFocus();
    const place = () =>
      focus.focusedEl?.closest<HTMLElement>('[data-feed-card]')?.dataset['feedCard'] ??
      focus.focusedEl?.dataset['pill'] ??
      focus.focusedEl?.dataset['capsule'];
    await focusOn('[data-feed-card="news:1"] .c-focusable');
    expect(place()).toBe('news:1');
    expect(hints()).toEqual(['tabPrev:Sections']);
    registry().dispatch('tabPrev');
    await vi.waitFor(() => {
      expect(place()).toBe('table:gz');
    }, slowMachine);
    registry().dispatch('tabNext');
    await vi.waitFor(() => {
      expect(place()).toBe('news:1');
    }, slowMachine);
    // No friend online: the empty tab leaves the pills to hold it.
    registry().dispatch('tabNext');
    await vi.waitFor(() => {
      expect(document.querySelector('[data-home-empty]')).not.toBeNull();
      expect(focus.focusedEl?.dataset['pill']).toBeDefined();
    }, slowMachine);

    // From the rail, a new tab leaves the focus where it was.
    await focusOn('[data-capsule="afm"]');
    registry().dispatch('tabNext');
    await vi.waitFor(() => {
      expect(document.querySelector('[data-home-tab="friends"]')).not.toBeNull();
    }, slowMachine);
    await flushPromises();
    expect(place()).toBe('afm');
  });

  it('opens a news item in a dialog with its Markdown body made safe, and closes it', async () => {
    setMarkdownWorkerFactory(() => inThreadWorker());
    await mountHome([]);
    const card = document.querySelector('[data-feed-card="news:1"]');
    expect(card?.textContent).toContain('Actualité');
    expect(card?.textContent).toContain('1 décembre 2026');
    card?.querySelector<HTMLElement>('.c-focusable')?.click();
    await flushPromises();
    const dialog = document.querySelector('[data-home-news-dialog]');
    expect(dialog?.querySelector('[data-dialog-title]')?.textContent).toBe('Coupe d’hiver');
    await vi.waitFor(() => {
      expect(dialog?.querySelector('strong')?.textContent).toBe('prêt');
    }, slowMachine);
    setMarkdownWorkerFactory(null);
    expect(dialog?.querySelector('script')).toBeNull();
    expect(hints()).toContain('back:Fermer');
    const close = [...(dialog?.querySelectorAll<HTMLElement>('.c-focusable') ?? [])].find(
      (button) => button.textContent.trim() === 'Fermer',
    );
    close?.click();
    await flushPromises();
    await vi.waitFor(() => {
      expect(document.querySelector('[data-home-news-dialog]')).toBeNull();
    }, slowMachine);
  });

  it('fetches the news again when the interface language changes', async () => {
    await mountHome([]);
    expect(api.count('/api/v1/news/latest')).toBe(1);
    setI18nLocale('en');
    await vi.waitFor(() => {
      expect(api.count('/api/v1/news/latest')).toBe(2);
    }, slowMachine);
    expect(document.querySelector('[data-pill="news"]')?.textContent.trim()).toBe('News');
  });
});
