import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { nextTick } from 'vue';
import { createMemoryHistory } from 'vue-router';
import { createAppRouter } from './index';
import { consoleTwin, desktopTwin, type RouteLocationLike, type TwinTarget } from './twins';
import { useAppState } from '../app-state/app-state';
import { useConsoleMode } from '../app-state/console-mode';

let pinia: Pinia;

beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
});

async function routerAt(state: { booted: boolean; console?: boolean; suspended?: boolean }) {
  useAppState().isBooted = state.booted;
  const consoleMode = useConsoleMode();
  consoleMode.active = state.console ?? false;
  consoleMode.suspended = state.suspended ?? false;
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push('/');
  return router;
}

describe('route guards', () => {
  const cases: {
    name: string;
    booted: boolean;
    console?: boolean;
    to: string;
    lands: string;
    query?: Record<string, string>;
  }[] = [
    { name: 'a desktop page before boot', booted: false, to: '/main/library', lands: '/' },
    {
      name: 'the player page before boot',
      booted: false,
      to: '/play/solo/afm',
      lands: '/play/solo/afm',
    },
    { name: 'the console before boot', booted: false, to: '/console/home', lands: '/' },
    {
      name: 'a desktop page after boot',
      booted: true,
      to: '/main/library/afm',
      lands: '/main/library/afm',
    },
    {
      name: 'online play in console mode',
      booted: true,
      console: true,
      to: '/main/play?mode=online',
      lands: '/console/library',
      query: { tab: 'online' },
    },
    {
      name: 'a store table from the console on the desktop',
      booted: true,
      to: '/console/table/afm?from=store',
      lands: '/main/table/afm',
    },
    {
      name: 'a season in console mode',
      booted: true,
      console: true,
      to: '/main/season/season-0001',
      lands: '/console/competition',
      query: { publicId: 'season-0001' },
    },
    {
      name: 'the match page, a child of main with its own path, in console mode',
      booted: true,
      console: true,
      // A join code never rides in a route; a stray one is not carried over.
      to: '/nakama/match/m1?code=afm',
      lands: '/console/match/m1',
      query: {},
    },
    {
      name: 'a desktop page without a twin in console mode',
      booted: true,
      console: true,
      to: '/main',
      lands: '/console/home',
    },
    { name: 'the console root on the desktop', booted: true, to: '/console', lands: '/main/home' },
    {
      name: 'a store table link',
      booted: true,
      to: '/main/store/afm?intent=install',
      lands: '/main/table/afm',
      query: { intent: 'install' },
    },
    {
      name: 'a store table link in console mode, keeping the install intent',
      booted: true,
      console: true,
      to: '/main/store/afm?intent=install',
      lands: '/console/table/afm',
      query: { from: 'store', intent: 'install' },
    },
  ];
  for (const c of cases) {
    it(`sends ${c.name} to ${c.lands}`, async () => {
      const router = await routerAt({ booted: c.booted, console: c.console ?? false });
      await router.push(c.to).catch(() => undefined);
      expect(router.currentRoute.value.path).toBe(c.lands);
      if (c.query) expect(router.currentRoute.value.query).toEqual(c.query);
    });
  }

  it('moves a season id from the path to the query, with no stray parameter', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const router = await routerAt({ booted: true });
    await router.push('/main/season/season-0001');
    expect(router.currentRoute.value.name).toBe('main-competition');
    expect(router.currentRoute.value.params).toEqual({});
    expect(router.currentRoute.value.query).toEqual({ publicId: 'season-0001' });
    expect(warn).not.toHaveBeenCalled();
  });

  it('suspends the console on set-up and resumes it on the next page under main', async () => {
    const router = await routerAt({ booted: true, console: true });
    const consoleMode = useConsoleMode();
    await router.push('/setup');
    expect(consoleMode.suspended).toBe(true);
    expect(router.currentRoute.value.path).toBe('/setup');
    const moved = new Promise<void>((resolve) => {
      router.afterEach((to) => {
        if (to.path === '/console/home') resolve();
      });
    });
    await router.push('/main/home');
    expect(consoleMode.suspended).toBe(false);
    await moved;
    expect(router.currentRoute.value.path).toBe('/console/home');
  });

  it('moves the current page to its twin when the console turns on and off', async () => {
    const router = await routerAt({ booted: true });
    await router.push('/main/profile/player-1');
    const moved = new Promise<void>((resolve) => {
      router.afterEach(() => {
        resolve();
      });
    });
    useConsoleMode().active = true;
    await nextTick();
    await moved;
    expect(router.currentRoute.value.path).toBe('/console/player/player-1');
  });
});

const loc = (
  name: string,
  params: RouteLocationLike['params'] = {},
  query: RouteLocationLike['query'] = {},
): RouteLocationLike => ({ name, params, query });

describe('twin maps', () => {
  const toConsole: { from: RouteLocationLike; to: TwinTarget | null }[] = [
    { from: loc('main'), to: { name: 'console-home' } },
    { from: loc('main-home'), to: { name: 'console-home' } },
    {
      from: loc('main-play', {}, { table: ['afm', 'x'] }),
      to: { name: 'console-table', params: { code: 'afm' }, query: { from: 'library' } },
    },
    {
      from: loc('main-play', {}, { table: '', mode: 'online' }),
      to: { name: 'console-library', query: { tab: 'online' } },
    },
    { from: loc('main-play', {}, { table: [null] }), to: { name: 'console-library' } },
    {
      from: loc('main-library', { code: 'afm' }),
      to: { name: 'console-table', params: { code: 'afm' }, query: { from: 'library' } },
    },
    { from: loc('main-library', { code: '' }), to: { name: 'console-library' } },
    { from: loc('main-store'), to: { name: 'console-store' } },
    {
      from: loc('main-table', { code: 'afm' }),
      to: { name: 'console-table', params: { code: 'afm' }, query: { from: 'store' } },
    },
    { from: loc('main-store-table', {}), to: { name: 'console-store' } },
    {
      from: loc('main-competition', {}, { publicId: 'p1' }),
      to: { name: 'console-competition', query: { publicId: 'p1' } },
    },
    {
      from: loc('main-competition', {}, { tournament: 'tour-0001' }),
      to: { name: 'console-competition', query: { tournament: 'tour-0001' } },
    },
    { from: loc('main-achievements'), to: { name: 'console-competition', query: {} } },
    {
      from: loc('main-season', {}, { publicId: 'q' }),
      to: { name: 'console-competition', query: { publicId: 'q' } },
    },
    {
      from: loc('main-season', { publicId: 'p' }, { publicId: 'q' }),
      to: { name: 'console-competition', query: { publicId: 'p' } },
    },
    { from: loc('main-advent'), to: { name: 'console-advent' } },
    { from: loc('main-settings'), to: { name: 'console-settings' } },
    {
      from: loc('main-profile', { ref: 'r' }),
      to: { name: 'console-player', params: { ref: 'r' } },
    },
    { from: loc('main-profile'), to: { name: 'console-profile' } },
    {
      from: loc('nakama-match', { match_id: 'm' }, { code: 'c' }),
      to: { name: 'console-match', params: { match_id: 'm' } },
    },
    {
      from: loc('nakama-match', { match_id: 'm' }),
      to: { name: 'console-match', params: { match_id: 'm' } },
    },
    { from: loc('nakama-match'), to: { name: 'console-library', query: { tab: 'online' } } },
    { from: loc('setup'), to: null },
  ];
  for (const c of toConsole) {
    it(`maps ${c.from.name ?? ''} ${JSON.stringify(c.from.params)} ${JSON.stringify(c.from.query)} to the console`, () => {
      expect(consoleTwin(c.from)).toEqual(c.to);
    });
  }

  const toDesktop: { from: RouteLocationLike; to: TwinTarget | null }[] = [
    { from: loc('console'), to: { name: 'main-home' } },
    { from: loc('console-home'), to: { name: 'main-home' } },
    { from: loc('console-friends'), to: { name: 'main-home' } },
    {
      from: loc('console-library', {}, { tab: 'online' }),
      to: { name: 'main-play', query: { mode: 'online' } },
    },
    { from: loc('console-library'), to: { name: 'main-library' } },
    { from: loc('console-online-create'), to: { name: 'main-play', query: { mode: 'online' } } },
    {
      from: loc('console-table', { code: 'a' }, { from: 'library' }),
      to: { name: 'main-library', params: { code: 'a' } },
    },
    {
      from: loc('console-table', { code: 'a' }, { from: 'store' }),
      to: { name: 'main-table', params: { code: 'a' }, query: {} },
    },
    {
      from: loc('console-table', { code: 'a' }, { intent: 'install' }),
      to: { name: 'main-table', params: { code: 'a' }, query: { intent: 'install' } },
    },
    { from: loc('console-table'), to: { name: 'main-store' } },
    { from: loc('console-store'), to: { name: 'main-store' } },
    { from: loc('console-store-browse', { category: 'x' }), to: { name: 'main-store' } },
    {
      from: loc('console-competition', {}, { publicId: 'p' }),
      to: { name: 'main-competition', query: { publicId: 'p' } },
    },
    { from: loc('console-advent'), to: { name: 'main-advent' } },
    { from: loc('console-settings'), to: { name: 'main-settings' } },
    { from: loc('console-profile'), to: { name: 'main-profile' } },
    {
      from: loc('console-player', { ref: 'r' }),
      to: { name: 'main-profile', params: { ref: 'r' } },
    },
    { from: loc('console-player'), to: { name: 'main-profile' } },
    {
      from: loc('console-match', { match_id: 'm' }, { code: 'c' }),
      to: { name: 'nakama-match', params: { match_id: 'm' } },
    },
    { from: loc('console-match'), to: { name: 'main-play', query: { mode: 'online' } } },
    { from: loc('boot'), to: null },
  ];
  for (const c of toDesktop) {
    it(`maps ${c.from.name ?? ''} ${JSON.stringify(c.from.params)} ${JSON.stringify(c.from.query)} to the desktop`, () => {
      expect(desktopTwin(c.from)).toEqual(c.to);
    });
  }
});
