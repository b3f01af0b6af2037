import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, ref, toRaw, type Component } from 'vue';
import { createMemoryHistory, createRouter, RouterView } from 'vue-router';
import { queryClient } from '../../api/query-client';
import { scriptApi } from '../../competition/test-support';
import { i18n, setI18nLocale } from '../../i18n';
import type { InstalledTable } from '../../app-state/installation-manifest';
import { createFakeShim } from '../../native/fake-shim';
import { useNakamaState } from '../../online';
import { useAppState } from '../../app-state/app-state';
import { slowMachine } from '../../test/wait';
import ConsoleLibraryView from '../../views/console/ConsoleLibraryView.vue';
import ConsoleOnlineCreateView from '../../views/console/ConsoleOnlineCreateView.vue';
import { useConsoleActionRegistry } from '../../console-kit/action-registry';
import * as sounds from '../../ui/sounds';

const blank = defineComponent({ render: () => h('div') });

let wrapper: VueWrapper | null = null;

// The game server's connection as the page reads it, switched by the test.
function connection(on: boolean) {
  const connected = ref(on);
  (toRaw(useNakamaState()) as unknown as Record<string, unknown>)['isConnected'] = connected;
  return connected;
}

async function mountAt(path: string, view: Component, name: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/console/here', name, component: view },
      {
        path: '/console/elsewhere',
        name: name === 'console-library' ? 'console-online-create' : 'console-library',
        component: blank,
      },
      { path: '/console/table/:code', name: 'console-table', component: blank },
    ],
  });
  await router.push(path);
  wrapper = mount(RouterView, { attachTo: document.body, global: { plugins: [router, i18n] } });
  await flushPromises();
}

const hints = () => useConsoleActionRegistry().hints.map((hint) => `${hint.action}:${hint.label}`);
const actions = () =>
  (['x', 'y'] as const).filter((action) => useConsoleActionRegistry().has(action));

beforeEach(() => {
  setActivePinia(createPinia());
  setI18nLocale('fr');
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  for (const name of ['playMove', 'playTab', 'playSelect', 'playBack', 'playRefusal'] as const) {
    vi.spyOn(sounds, name).mockImplementation(() => undefined);
  }
  queryClient.clear();
  const api = scriptApi();
  api.answers.set('/api/v1/games/with-release', { data: [] });
  api.answers.set('/api/v1/tournaments/active', { data: [] });
  api.answers.set('/api/v1/seasons/current', { data: null });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the console online actions', () => {
  it('offer joining by code and the refresh only while the game server is connected', async () => {
    const connected = connection(false);
    await mountAt('/console/here?tab=online', ConsoleLibraryView, 'console-library');
    await vi.waitFor(() => {
      expect(document.querySelector('[data-public-empty]')?.textContent.trim()).toBe('Hors ligne');
    }, slowMachine);
    expect(hints()).toEqual(['tabPrev:Sections']);
    expect(actions()).toEqual([]);

    connected.value = true;
    await vi.waitFor(() => {
      expect(actions()).toEqual(['x', 'y']);
    }, slowMachine);
    expect(hints()).toContain('y:Rejoindre avec un code');
    expect(hints()).toContain('x:Actualiser');
  });

  it.each([
    { name: 'offline, with an installed server table', connected: false, tables: true, y: false },
    {
      name: 'connected, without an installed server table',
      connected: true,
      tables: false,
      y: false,
    },
    { name: 'connected, with an installed server table', connected: true, tables: true, y: true },
  ])('offer creating a match only when it can be made: $name', async (row) => {
    connection(row.connected);
    const appState = useAppState();
    appState.installationManifest = [
      { code: 'afm', name: 'Attack From Mars', files: [] } as unknown as InstalledTable,
    ];
    vi.spyOn(useNakamaState(), 'listTables').mockResolvedValue(
      row.tables ? [{ code: 'afm', name: 'Attack From Mars' }] : [],
    );
    await mountAt('/console/here', ConsoleOnlineCreateView, 'console-online-create');
    await vi.waitFor(() => {
      expect(
        document.querySelector(row.tables ? '[data-create-field="table"]' : '[data-create-empty]'),
      ).not.toBeNull();
    }, slowMachine);
    expect(actions().includes('y')).toBe(row.y);
    expect(hints().includes('y:Créer')).toBe(row.y);
  });
});
