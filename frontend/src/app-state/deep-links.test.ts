import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { nextTick } from 'vue';
import { createMemoryHistory } from 'vue-router';
import { installDeepLinks } from './deep-links';
import { createAppRouter } from '../router';
import { useAppState } from './app-state';
import { createFakeShim } from '../native/fake-shim';
import { loadRouteViews } from '../test/route-views';
import { waitUntil } from '../test/wait';

let pinia: Pinia;

beforeAll(async () => {
  await loadRouteViews(['main', 'main-table', 'main-advent']);
});

beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
});

async function settle(router: ReturnType<typeof createAppRouter>, path: string) {
  // Views load lazily, so a busy machine may take a while.
  await waitUntil(() => router.currentRoute.value.path === path);
  return router.currentRoute.value.path;
}

describe('deep-link installation', () => {
  it('holds a start link until boot and sign-in, then opens the table', async () => {
    vi.stubGlobal(
      '__TAVRIX__',
      createFakeShim((cmd) =>
        Promise.resolve(cmd === 'plugin:deep-link|get_current' ? ['tavrix://table/afm'] : null),
      ),
    );
    const router = createAppRouter(pinia, createMemoryHistory());
    await router.push('/');
    const appState = useAppState();
    const dispatcher = await installDeepLinks(router, appState);
    expect(dispatcher.hasPending).toBe(true);
    appState.isBooted = true;
    await nextTick();
    expect(dispatcher.hasPending).toBe(true);
    appState.userProfile = { id: 7 };
    expect(await settle(router, '/main/table/afm')).toBe('/main/table/afm');
    expect(appState.activeMenu).toBe('main-store');
  });

  it('dispatches each entry of a later start, skipping what is not a link', async () => {
    const shim = createFakeShim();
    vi.stubGlobal('__TAVRIX__', shim);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const router = createAppRouter(pinia, createMemoryHistory());
    await router.push('/');
    const appState = useAppState();
    appState.isBooted = true;
    appState.userProfile = { id: 1 };
    await installDeepLinks(router, appState);
    shim.deliver('deep-link://new-url', ['--flag', 'tavrix://advent']);
    expect(await settle(router, '/main/advent')).toBe('/main/advent');
    expect(warn).toHaveBeenCalledWith('[deep-link] ignored', '--flag');
  });

  it('goes on without deep links when the plug-in fails', async () => {
    vi.stubGlobal(
      '__TAVRIX__',
      createFakeShim((cmd) =>
        cmd === 'plugin:deep-link|get_current'
          ? Promise.reject('no plug-in')
          : Promise.resolve(null),
      ),
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const router = createAppRouter(pinia, createMemoryHistory());
    await installDeepLinks(router, useAppState());
    expect(warn).toHaveBeenCalledWith('[deep-link] handler not installed', 'no plug-in');
  });
});
