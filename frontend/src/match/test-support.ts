// Shared set-up of the match tests: the loopback fake game server and web API, a fake
// shell that keeps app.json in memory and answers the native commands, one installed table.
import { vi } from 'vitest';
import { defineComponent, h, type Component } from 'vue';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { startFakeWebApi, type FakeRoute, type FakeWebApi } from '../../../e2e/fake-web-api.mjs';
import { setApiBaseUrl } from '../api/headers';
import { setNoticeHandler } from '../i18n/notices';
import type { InstalledTable } from '../app-state/installation-manifest';
import { useNakamaState } from '../online';
import { startOnlineTest, type OnlineTest } from '../online/test-support';
import { resetCabinetLayoutForTests } from '../app-state/cabinet-layout';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { resetMatchInstallSeam } from './install-seam';
import { installMatchHooks } from './session-hooks';
import { resetOnlinePlayForTests } from './use-online-play';

export const medievalMadness: InstalledTable = {
  code: 'mm',
  name: 'Medieval Madness',
  brand: 'Williams',
  year: '1997',
  version: '1.0',
  image: '',
  tableAuthor: null,
  dmd: null,
  hasNvram: false,
  files: [
    { software: 'VPX', subset: 'tables', filename: 'Medieval Madness.vpx', md5: 'a'.repeat(32) },
    { software: 'PINMAME', subset: 'roms', filename: 'mm_109c.zip', md5: 'b'.repeat(32) },
  ],
};

const vpxFolders = {
  vpx_tables_dir: '/vpx/Tables',
  vpx_roms_dir: '/vpx/VPinMAME/roms',
  vpx_vpm_dir: '/vpx/VPinMAME/Setup64.exe',
  vpx_base_dir: '/vpx/VPinballX64.exe',
};

const blank = defineComponent({ render: () => h('div') });

// The routes the match flows go to.
export function createTestRouter(matchView: Component = blank): Router {
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/', name: 'home', component: blank },
      { path: '/main/play', name: 'main-play', component: blank },
      { path: '/nakama/match/:match_id', name: 'nakama-match', component: matchView },
      { path: '/console/match/:match_id', name: 'console-match', component: matchView },
    ],
  });
}

export interface MatchTest {
  online: OnlineTest;
  router: Router;
  shim: FakeStoreShim;
  web: FakeWebApi;
  // Native commands that fail, with their error text.
  failing: Map<string, string>;
  notices: { kind: string; text: string }[];
  calls(cmd: string): Record<string, unknown>[];
  logged(text: string): boolean;
  close(): Promise<void>;
}

export async function startMatchTest(
  options: { stored?: Record<string, unknown>; routes?: Record<string, FakeRoute> } = {},
): Promise<MatchTest> {
  const online = await startOnlineTest();
  const failing = new Map<string, string>();
  const shim = createFakeStoreShim(
    { ...vpxFolders, installation_manifest: [medievalMadness], ...options.stored },
    (cmd) => {
      const failure = failing.get(cmd);
      if (failure !== undefined) return Promise.reject(new Error(failure));
      return Promise.resolve(cmd === 'set_ramdump_session' ? online.native.epoch : null);
    },
  );
  vi.stubGlobal('__TAVRIX__', shim);
  resetAppConfigForTests();
  resetCabinetLayoutForTests();
  const web = await startFakeWebApi({
    'GET /api/v1/games/mm/solo-play-settings': { body: { rom: 'mm_109c', nvramPath: '' } },
    ...options.routes,
  });
  setApiBaseUrl(web.url);
  const notices: { kind: string; text: string }[] = [];
  setNoticeHandler((kind, _title, text) => notices.push({ kind, text }));
  await useAppState().loadInstallationManifest();
  const router = createTestRouter();
  await router.push('/');
  installMatchHooks(router);
  const logLines = () =>
    shim.calls.filter((c) => c.cmd === 'plugin:log|log').map((c) => String(c.args?.['message']));
  return {
    online,
    router,
    shim,
    web,
    failing,
    notices,
    calls: (cmd) =>
      shim.calls.filter((c) => c.cmd === cmd).map((c) => (c.args ?? {}) as Record<string, unknown>),
    logged: (text) => logLines().some((line) => line.includes(text)),
    async close() {
      resetOnlinePlayForTests();
      resetMatchInstallSeam();
      setNoticeHandler(null);
      useNakamaState().closeConnection();
      await web.close();
      await online.close();
    },
  };
}
