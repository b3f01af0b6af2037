import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { defineComponent, h } from 'vue';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { createMemoryHistory, createRouter } from 'vue-router';
import { apiBaseUrl } from '../api/headers';
import { scriptApi } from '../competition/test-support';
import { stubEmptyMediaShell } from '../test/media-shell';
import { resetMediaCacheForTests } from '../api/media-cache';
import { resetTournamentsForTests } from '../competition/tournaments';
import { i18n, setI18nLocale } from '../i18n';
import { setNoticeHandler } from '../i18n/notices';
import { onInstallEvent } from '../install';
import { normalizeInstallationManifest } from '../app-state/installation-manifest';
import { normalizeTableDmd } from '../placement';
import { resetCabinetLayoutForTests } from '../app-state/cabinet-layout';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useSoloPlay } from '../play';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { inThreadWorker, type TestWorker } from '../test/markdown-worker';
import { waitUntil } from '../test/wait';
import { markdownAtOnce, setMarkdownWorkerFactory } from '../ui/markdown-renderer';
import DmdPositionEditor from './DmdPositionEditor.vue';
import TablePlayPanel from './TablePlayPanel.vue';
import { anchorAt, matchingPreset, parseGeometry, placeBox, previewScale } from './dmd-editor';
import { resetFavoritesForTests, toggledFavorites, useFavoriteTables } from './favorites';
import { actionDisabled, availableModes, initialMode, panelAction } from './play-panel';
import {
  detailedRecord,
  screenshotCard,
  prefetchTablePage,
  tableDetailsOf,
  useDetailedEntry,
} from './table-details';
import { queryClient } from '../api/query-client';
import { emptyArt } from '../catalogue';

const open = { registered: false, autoRegister: false };
const registered = { registered: true, autoRegister: false };
const auto = { registered: false, autoRegister: true };

describe('play panel rules', () => {
  it.each([
    ['no tournament', null, undefined, ['solo'], 'solo'],
    ['a tournament not registered for', open, undefined, ['solo', 'tournament'], 'solo'],
    ['asked for tournament mode', open, 'tournament', ['solo', 'tournament'], 'tournament'],
    ['registered', registered, undefined, ['solo', 'tournament'], 'tournament'],
    ['auto-registered', auto, null, ['solo', 'tournament'], 'tournament'],
    ['registered but asked for solo', registered, 'solo', ['solo', 'tournament'], 'solo'],
    ['asked for tournament without one', null, 'tournament', ['solo'], 'solo'],
    ['asked for an unknown mode', registered, 'versus', ['solo', 'tournament'], 'tournament'],
  ] as const)('%s', (_name, tournament, requested, modes, mode) => {
    expect(availableModes(tournament)).toEqual(modes);
    expect(initialMode(requested, tournament)).toBe(mode);
  });

  it.each([
    [{ installed: false, solo: 'starting', mode: 'solo', tournament: null }, 'install'],
    [
      { installed: true, solo: 'starting', mode: 'tournament', tournament: registered },
      'launching',
    ],
    [{ installed: true, solo: 'running', mode: 'tournament', tournament: registered }, 'inGame'],
    [{ installed: true, solo: 'running', mode: 'solo', tournament: null }, 'inGame'],
    [
      { installed: true, solo: 'idle', mode: 'tournament', tournament: registered },
      'playTournament',
    ],
    [{ installed: true, solo: 'idle', mode: 'tournament', tournament: auto }, 'playTournament'],
    [{ installed: true, solo: 'idle', mode: 'tournament', tournament: open }, 'participate'],
    [{ installed: true, solo: 'idle', mode: 'tournament', tournament: null }, 'play'],
    [{ installed: true, solo: 'idle', mode: 'solo', tournament: registered }, 'play'],
  ] as const)('%o gives %s', (input, action) => {
    expect(panelAction(input)).toBe(action);
  });

  it.each([
    ['launching', false, 12, true],
    ['inGame', false, 12, true],
    ['play', true, 12, true],
    ['play', false, null, false],
    ['install', false, null, true],
    ['install', false, '', true],
    ['install', false, 0, false],
    ['install', false, '12', false],
    ['participate', false, undefined, false],
  ] as const)('%s (participating %s, id %s) disabled: %s', (action, running, id, disabled) => {
    expect(actionDisabled(action, running, id)).toBe(disabled);
  });
});

// The web API with no tournament running.
function quietApi() {
  const api = scriptApi();
  api.answers.set('/api/v1/tournaments/active', { data: [] });
  return api;
}

function installShim(stored: Record<string, unknown> = {}, native: Record<string, unknown> = {}) {
  const shim = createFakeStoreShim(stored, (cmd) => {
    if (!(cmd in native)) return Promise.resolve(null);
    const answer = native[cmd];
    return answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer);
  });
  vi.stubGlobal('__TAVRIX__', shim);
  return shim;
}

beforeEach(() => {
  resetAppConfigForTests();
  resetFavoritesForTests();
  resetTournamentsForTests();
  resetCabinetLayoutForTests();
  setActivePinia(createPinia());
  setI18nLocale('en');
});
afterEach(() => {
  setI18nLocale('fr');
  setNoticeHandler(null);
});

describe('favourites', () => {
  it('moves a code to the end when it is removed and added back', async () => {
    const shim = installShim({ favoriteTables: ['afm', 'mm', 7, 'tz'] });
    const favorites = useFavoriteTables();
    await favorites.loaded();
    expect(favorites.favorites.value).toEqual(['afm', 'mm', 'tz']);
    await favorites.toggleFavorite('afm');
    expect(shim.entries['favoriteTables']).toEqual(['mm', 'tz']);
    await favorites.toggleFavorite('afm');
    expect(shim.entries['favoriteTables']).toEqual(['mm', 'tz', 'afm']);
    expect(favorites.isFavorite('afm')).toBe(true);
    expect(toggledFavorites(['a'], 'b')).toEqual(['a', 'b']);
  });

  it('shows a failed read and writes nothing over the stored favourites', async () => {
    const shim = createFakeStoreShim({ favoriteTables: ['mm', 'tz'] });
    const writes: string[] = [];
    vi.stubGlobal('__TAVRIX__', {
      ...shim,
      invoke: (cmd: string, args?: Record<string, unknown>) => {
        if (cmd === 'plugin:store|get' && args?.['key'] === 'favoriteTables')
          return Promise.reject(new Error('app.json: unreadable'));
        if (cmd === 'plugin:store|set') writes.push(String(args?.['key']));
        return shim.invoke(cmd, args);
      },
    });
    setI18nLocale('fr');
    const notices: string[] = [];
    setNoticeHandler((kind, _title, text) => notices.push(`${kind}: ${text}`));
    try {
      const favorites = useFavoriteTables();
      await favorites.loaded().catch(() => undefined);
      await favorites.toggleFavorite('afm');
      expect(writes).not.toContain('favoriteTables');
      expect(shim.entries['favoriteTables']).toEqual(['mm', 'tz']);
      expect(favorites.isFavorite('afm')).toBe(false);
      expect(notices.at(-1)).toBe(
        'error: Impossible de lire vos tables favorites : app.json: unreadable',
      );
    } finally {
      setNoticeHandler(null);
    }
  });

  it('keeps a toggle whose write fails', async () => {
    const shim = createFakeStoreShim({ favoriteTables: ['mm'] });
    vi.stubGlobal('__TAVRIX__', {
      ...shim,
      invoke: (cmd: string, args?: Record<string, unknown>) =>
        cmd === 'plugin:store|set'
          ? Promise.reject(new Error(`${cmd} refused`))
          : shim.invoke(cmd, args),
    });
    const favorites = useFavoriteTables();
    await favorites.loaded();
    await favorites.toggleFavorite('afm');
    expect(favorites.favorites.value).toEqual(['mm', 'afm']);
  });
});

const afm = {
  code: 'afm',
  name: 'Attack From Mars',
  brand: 'Bally',
  year: '1995',
  version: '1.2.0',
  image: '',
  files: [],
};

function tournamentRow(registeredFlag: boolean) {
  return {
    publicId: 'cup-1',
    name: 'Martian Cup',
    startsAt: '2026-12-01T00:00:00Z',
    endsAt: '2026-12-31T00:00:00Z',
    status: 'active',
    registered: registeredFlag,
    autoRegister: false,
    advent: null,
    season: null,
    game: { code: 'afm', name: 'Attack From Mars', slug: 'afm' },
    nakamaLeaderboardId: '',
    winner: null,
    myResult: null,
    participants: 3,
  };
}

async function mountPanel(
  props: Record<string, unknown>,
  { installed = true, query = {} }: { installed?: boolean; query?: Record<string, string> } = {},
) {
  installShim();
  const appState = useAppState();
  appState.installationManifest = installed ? normalizeInstallationManifest([afm]) : [];
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/t/:code', name: 'main-table', component: { render: () => null } },
      { path: '/s', name: 'main-settings', component: { render: () => null } },
    ],
  });
  await router.push({ name: 'main-table', params: { code: 'afm' }, query });
  const wrapper = mount(TablePlayPanel, {
    props: { code: 'afm', name: 'Attack From Mars', ...props },
    global: { plugins: [router, i18n] },
  });
  await flushPromises();
  return { wrapper, router };
}

const button = (wrapper: Awaited<ReturnType<typeof mountPanel>>['wrapper']) =>
  wrapper.get('[data-play-button]');

describe('table play panel', () => {
  it('opens in solo for a tournament not registered for, and shows Participate when asked', async () => {
    const api = scriptApi();
    api.answers.set('/api/v1/tournaments/active', { data: [tournamentRow(false)] });
    const solo = await mountPanel({});
    await waitUntil(() => solo.wrapper.find('[data-mode-menu]').exists());
    expect(button(solo.wrapper).text()).toBe('Play');
    expect(solo.wrapper.get('[data-mode-option="tournament"]').text()).toBe(
      'Tournament · Martian Cup',
    );
    solo.wrapper.unmount();

    const asked = await mountPanel({ requestedMode: 'tournament' });
    expect(button(asked.wrapper).text()).toBe('Participate');
    asked.wrapper.unmount();
  });

  it('shows Play tournament after participating, without reloading the page', async () => {
    const api = scriptApi();
    api.answers.set('/api/v1/tournaments/active', { data: [tournamentRow(false)] });
    api.answers.set('/api/v1/tournaments/cup-1/participate', { data: { ok: true } });
    const { wrapper } = await mountPanel({ requestedMode: 'tournament' });
    await waitUntil(() => button(wrapper).text() === 'Participate');
    api.answers.set('/api/v1/tournaments/active', { data: [tournamentRow(true)] });
    await button(wrapper).trigger('click');
    await waitUntil(() => button(wrapper).text() === 'Play tournament');
    expect(button(wrapper).text()).toBe('Play tournament');
    expect(api.count('/api/v1/tournaments/cup-1/participate')).toBe(1);
    wrapper.unmount();
  });

  it('shows a participation error and stays on Participate', async () => {
    const api = scriptApi();
    api.answers.set('/api/v1/tournaments/active', { data: [tournamentRow(false)] });
    api.answers.set('/api/v1/tournaments/cup-1/participate', { status: 422 });
    const notices: string[] = [];
    setNoticeHandler((kind, _title, text) => notices.push(`${kind}: ${text}`));
    const { wrapper } = await mountPanel({ requestedMode: 'tournament' });
    await waitUntil(() => button(wrapper).text() === 'Participate');
    await button(wrapper).trigger('click');
    await waitUntil(() => notices.length > 0);
    expect(notices).toEqual(['error: boom']);
    expect(button(wrapper).text()).toBe('Participate');
    expect(button(wrapper).attributes('disabled')).toBeUndefined();
    wrapper.unmount();
  });

  it('says Launching while VPX starts and In game while the game runs', async () => {
    quietApi();
    const { wrapper } = await mountPanel({});
    const solo = useSoloPlay();
    const shown = () => ({
      text: button(wrapper).text(),
      disabled: button(wrapper).attributes('disabled') !== undefined,
      busy: button(wrapper).attributes('aria-busy'),
      spinner: button(wrapper).find('svg.animate-spin').exists(),
    });
    expect(shown()).toEqual({ text: 'Play', disabled: false, busy: 'false', spinner: false });
    solo.$patch({ isSessionStarting: true });
    await flushPromises();
    expect(shown()).toEqual({ text: 'Launching…', disabled: true, busy: 'true', spinner: true });
    solo.$patch({ isSessionStarting: false, isInPlay: true });
    await flushPromises();
    expect(shown()).toEqual({ text: 'In game', disabled: true, busy: 'false', spinner: false });
    expect(button(wrapper).attributes('data-play-state')).toBe('inGame');
    solo.$patch({ isInPlay: false });
    await flushPromises();
    expect(shown().text).toBe('Play');
    wrapper.unmount();
  });

  it('disables Install for a catalogue table missing its id', async () => {
    quietApi();
    const { wrapper } = await mountPanel({ gameId: null }, { installed: false });
    expect(button(wrapper).text()).toBe('Install');
    expect(button(wrapper).attributes('disabled')).toBeDefined();
    expect(wrapper.get('[data-install-line]').text()).toBe('Not installed');
    expect(wrapper.find('[data-table-options]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('asks the install pipeline for the id as text, outlined after an install link', async () => {
    quietApi();
    const asked: string[] = [];
    const stop = onInstallEvent('gameInstallRequested', (id) => asked.push(id));
    const { wrapper } = await mountPanel(
      { gameId: 12 },
      { installed: false, query: { intent: 'install' } },
    );
    expect(button(wrapper).classes()).toContain('ring-4');
    await button(wrapper).trigger('click');
    expect(asked).toEqual(['12']);
    stop();
    wrapper.unmount();
  });

  it('toggles the favourite and opens the graphics settings from the options menu', async () => {
    quietApi();
    const { wrapper, router } = await mountPanel({ gameId: 12 });
    expect(wrapper.get('[data-install-line]').text()).toBe('Installed · version 1.2.0');
    await wrapper.get('[data-table-options]').trigger('click');
    expect(wrapper.get('[data-option="favorite"]').text()).toBe('Add to favorites');
    await wrapper.get('[data-option="favorite"]').trigger('click');
    await flushPromises();
    await wrapper.get('[data-table-options]').trigger('click');
    expect(wrapper.get('[data-option="favorite"]').text()).toBe('Remove from favorites');
    await wrapper.get('[data-option="graphics"]').trigger('click');
    await flushPromises();
    expect(router.currentRoute.value.name).toBe('main-settings');
    expect(router.currentRoute.value.query).toEqual({ tab: 'graphics' });
    expect(useAppState().activeMenu).toBe('main-settings');
    wrapper.unmount();
  });

  it('asks before uninstalling, and cancelling keeps the table', async () => {
    quietApi();
    const { wrapper } = await mountPanel({ gameId: 12 });
    await wrapper.get('[data-table-options]').trigger('click');
    await wrapper.get('[data-option="uninstall"]').trigger('click');
    const dialog = wrapper.get('[data-uninstall-confirm]');
    expect(dialog.text()).toContain('Confirm uninstall');
    expect(dialog.text()).toContain('This will delete the table files from disk');
    await wrapper.get('[data-action="cancel-uninstall"]').trigger('click');
    expect(wrapper.find('[data-uninstall-confirm]').exists()).toBe(false);
    expect(useAppState().installationManifest.map((t) => t.code)).toEqual(['afm']);
    wrapper.unmount();
  });
});

describe('DMD editor arithmetic', () => {
  const geometry = {
    area: { width: 1920, height: 1080 },
    scale: 2,
    width: 512,
    height: 168,
    margin: 8,
  };

  it('reads the native answer and refuses one without sizes', () => {
    expect(
      parseGeometry({ ...geometry, area: { left: 0, top: 0, width: 1920, height: 1080 } }),
    ).toEqual(geometry);
    expect(parseGeometry({ ...geometry, area: { width: 0, height: 1080 } })).toBeNull();
    expect(parseGeometry('nope')).toBeNull();
  });

  it.each([
    [960, 420 / 1080],
    [300, 300 / 1920],
  ])('scales a preview %d pixels wide by %f', (width, scale) => {
    expect(previewScale(width, geometry.area)).toBeCloseTo(scale, 10);
  });

  it('keeps a box larger than the screen at offset 0 and reads any drag as 0.5', () => {
    const screen = { width: 100, height: 50 };
    const box = { width: 256, height: 84 };
    for (const x of [0, 0.5, 1])
      expect(placeBox(screen, box, 4, { x, y: x })).toMatchObject({ left: 0, top: 0 });
    expect(anchorAt(screen, box, 4, { left: 37, top: -12 })).toEqual({ x: 0.5, y: 0.5 });
  });

  it('rounds dragged fractions to 3 decimals and names the quick position they land on', () => {
    const screen = { width: 1000, height: 500 };
    const box = { width: 100, height: 50 };
    expect(anchorAt(screen, box, 0, { left: 300, top: 100 })).toEqual({ x: 0.333, y: 0.222 });
    expect(matchingPreset({ x: 0.5005, y: 0.9995 })).toBe('bottomCenter');
    expect(matchingPreset({ x: 0.502, y: 1 })).toBeNull();
  });
});

const geometryAnswer = {
  area: { left: 0, top: 0, width: 1920, height: 1080 },
  scale: 2,
  width: 512,
  height: 168,
  margin: 8,
};

async function mountEditor(
  stored: Record<string, unknown>,
  native: Record<string, unknown>,
  releaseDmd: unknown,
): Promise<{ wrapper: ReturnType<typeof mount>; shim: FakeStoreShim }> {
  const shim = installShim(stored, {
    read_vpx_config_ini: '',
    get_dmd_geometry: geometryAnswer,
    ...native,
  });
  vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(960);
  const wrapper = mount(DmdPositionEditor, {
    props: { gameCode: 'afm', releaseDmd: normalizeTableDmd(releaseDmd) },
    global: { plugins: [i18n] },
    attachTo: document.body,
  });
  await waitUntil(() =>
    ['[data-dmd-screen]', '[data-dmd-disabled]', '[data-dmd-unavailable]'].some((part) =>
      wrapper.find(part).exists(),
    ),
  );
  await flushPromises();
  return { wrapper, shim };
}

const cabinetIni = '[Player]\nBGSet = 1\nDisplay = 0\n';

describe('DMD position editor', () => {
  beforeEach(() => {
    Object.assign(HTMLElement.prototype, {
      setPointerCapture: () => undefined,
      releasePointerCapture: () => undefined,
    });
  });

  const enabled = {
    enabled: true,
    position: { x: 0.5, y: 1 },
    color: { format: 'pac', version: 'v1' },
  };

  it('stores where the DMD box is dropped, and highlights the quick position it lands on', async () => {
    const { wrapper, shim } = await mountEditor({}, {}, enabled);
    expect(wrapper.get('[data-dmd-preset="bottomCenter"]').attributes('aria-pressed')).toBe('true');
    expect(wrapper.get('[data-dmd-hint]').text()).toBe(i18n.global.t('table.dmd.defaultHint'));
    const box = wrapper.get('[data-dmd-box]');
    await box.trigger('pointerdown', { button: 0, pointerId: 1, clientX: 100, clientY: 100 });
    await box.trigger('pointermove', { pointerId: 1, clientX: -5000, clientY: -5000 });
    expect(box.attributes('data-x')).toBe('0');
    await box.trigger('pointerup', { pointerId: 1 });
    await flushPromises();
    expect(shim.entries['dmd_positions']).toEqual({ afm: { x: 0, y: 0, display: null } });
    expect(wrapper.get('[data-dmd-preset="topLeft"]').attributes('aria-pressed')).toBe('true');
    expect(wrapper.get('[data-dmd-hint]').text()).toBe(i18n.global.t('table.dmd.customHint'));
    expect(wrapper.get('[data-dmd-size]').text()).toBe('Screen 1920×1080 · DMD x2 (512×168 px)');
    expect(wrapper.find('[data-hud-box]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('stores a quick position and switches the Color DMD off and on', async () => {
    const { wrapper, shim } = await mountEditor({}, {}, enabled);
    await wrapper.get('[data-dmd-preset="middleRight"]').trigger('click');
    await flushPromises();
    expect(shim.entries['dmd_positions']).toEqual({ afm: { x: 1, y: 0.5, display: null } });
    const toggle = wrapper.get('[data-dmd-color] [role="switch"]');
    expect(toggle.attributes('aria-checked')).toBe('true');
    await toggle.trigger('click');
    await flushPromises();
    expect(shim.entries['dmd_color_choices']).toEqual({ afm: false });
    expect(toggle.attributes('aria-checked')).toBe('false');
    await toggle.trigger('click');
    await flushPromises();
    expect(shim.entries['dmd_color_choices']).toEqual({});
    wrapper.unmount();
  });

  it('in cabinet view with the HUD on another screen, drags only the DMD and says so', async () => {
    const { wrapper } = await mountEditor(
      { cabinet_layout: { hud: { x: 1, y: 0, display: 1 }, dmd: { x: 0, y: 0, display: null } } },
      { read_vpx_config_ini: cabinetIni },
      enabled,
    );
    expect(wrapper.get('h2').text()).toBe('Cabinet layout');
    expect(wrapper.find('[data-hud-box]').exists()).toBe(false);
    expect(wrapper.find('[data-hud-other-screen]').exists()).toBe(true);
    expect(wrapper.get('[data-dmd-hint]').text()).toBe(
      i18n.global.t('table.dmd.cabinetDefaultHint'),
    );
    wrapper.unmount();
  });

  it('drags the HUD on the same screen and reset removes both the DMD position and the HUD anchor', async () => {
    const { wrapper, shim } = await mountEditor(
      {
        cabinet_layout: { hud: { x: 1, y: 0, display: 0 }, dmd: { x: 0, y: 0, display: null } },
        dmd_positions_cabinet: { afm: { x: 0.2, y: 0.2, display: null } },
      },
      { read_vpx_config_ini: cabinetIni },
      enabled,
    );
    const hud = wrapper.get('[data-hud-box]');
    expect(hud.attributes('data-x')).toBe('1');
    await hud.trigger('pointerdown', { button: 0, pointerId: 2, clientX: 0, clientY: 0 });
    await hud.trigger('pointermove', { pointerId: 2, clientX: 9000, clientY: 9000 });
    await hud.trigger('pointerup', { pointerId: 2 });
    await waitUntil(
      () =>
        shim.entries['hud_positions_cabinet'] !== undefined &&
        Object.keys(shim.entries['hud_positions_cabinet'] as object).length > 0,
    );
    expect(shim.entries['hud_positions_cabinet']).toEqual({ afm: { x: 1, y: 1, display: 0 } });
    expect(wrapper.get('[data-dmd-hint]').text()).toBe(i18n.global.t('table.dmd.customHint'));

    await wrapper.get('[data-dmd-reset]').trigger('click');
    await waitUntil(
      () => Object.keys(shim.entries['hud_positions_cabinet'] as object).length === 0,
    );
    await flushPromises();
    expect(shim.entries['dmd_positions_cabinet']).toEqual({});
    expect(shim.entries['hud_positions_cabinet']).toEqual({});
    expect(wrapper.get('[data-dmd-hint]').text()).toBe(
      i18n.global.t('table.dmd.cabinetDefaultHint'),
    );
    expect(wrapper.find('[data-dmd-reset]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('shows only the disabled text for a release without DMD outside cabinet view', async () => {
    const { wrapper } = await mountEditor({}, {}, { enabled: false });
    expect(wrapper.get('[data-dmd-disabled]').text()).toBe(
      'This table shows its DMD inside VPX: no separate DMD window.',
    );
    for (const part of [
      '[data-dmd-screen]',
      '[data-dmd-presets]',
      '[data-dmd-color]',
      '[data-dmd-unavailable]',
    ])
      expect(wrapper.find(part).exists()).toBe(false);
    wrapper.unmount();
  });

  it('shows a failed read of the stored settings and works from the defaults', async () => {
    const shim = installShim({}, { read_vpx_config_ini: '', get_dmd_geometry: geometryAnswer });
    const answer = shim.invoke.bind(shim);
    shim.invoke = (cmd, args) =>
      cmd === 'plugin:store|get' && args?.['key'] === 'dmd_positions'
        ? Promise.reject(new Error('app.json: permission denied'))
        : answer(cmd, args);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(960);
    const wrapper = mount(DmdPositionEditor, {
      props: { gameCode: 'afm', releaseDmd: normalizeTableDmd(enabled) },
      global: { plugins: [i18n] },
      attachTo: document.body,
    });
    await waitUntil(() => wrapper.find('[data-dmd-screen]').exists());
    expect(wrapper.get('[data-dmd-load-error]').text()).toBe(
      'Could not read the saved DMD settings of this table: app.json: permission denied',
    );
    expect(wrapper.get('[data-dmd-preset="bottomCenter"]').attributes('aria-pressed')).toBe('true');
    expect(wrapper.get('[data-dmd-color] [role="switch"]').attributes('aria-checked')).toBe('true');
    expect(wrapper.find('[data-dmd-reset]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('hides the preview when the geometry cannot be read, keeping the quick positions and the switch', async () => {
    const { wrapper } = await mountEditor({}, { get_dmd_geometry: new Error('no area') }, enabled);
    await waitUntil(() => wrapper.find('[data-dmd-unavailable]').exists());
    expect(wrapper.get('[data-dmd-unavailable]').text()).toBe(
      "Couldn't read the VPX screen settings.",
    );
    expect(wrapper.find('[data-dmd-screen]').exists()).toBe(false);
    expect(wrapper.find('[data-dmd-presets]').exists()).toBe(true);
    expect(wrapper.find('[data-dmd-color]').exists()).toBe(true);
    wrapper.unmount();
  });
});

describe('table details', () => {
  const shot = (name: string) => `${apiBaseUrl()}/media/9/original/${name}`;
  const fallback = { description: 'From the catalogue', machineDetailsUrl: 'https://m/1' };

  it.each([
    [
      'a reply wrapped in data',
      { data: { description: 'Own', machineDetailsUrl: 'https://own' } },
      { description: 'Own', machineDetailsUrl: 'https://own', screenshots: [] },
    ],
    [
      'a bare reply lacking both texts',
      { screenshotUrls: [] },
      { description: 'From the catalogue', machineDetailsUrl: 'https://m/1', screenshots: [] },
    ],
    [
      'no reply yet',
      undefined,
      { description: 'From the catalogue', machineDetailsUrl: 'https://m/1', screenshots: [] },
    ],
    [
      'large screenshots in the same order, the normal one where none is large',
      { screenshotUrls: [shot('a'), ' ', shot('b'), 7], screenshotUrlsLarge: [shot('A'), '', ''] },
      {
        description: 'From the catalogue',
        machineDetailsUrl: 'https://m/1',
        screenshots: [
          { url: shot('a'), large: shot('A') },
          { url: shot('b'), large: shot('b') },
        ],
      },
    ],
    [
      'no screenshot from another host, nor a large one',
      {
        screenshotUrls: ['https://tracker.example.net/a.png', shot('b'), 'b.png'],
        screenshotUrlsLarge: [shot('A'), 'https://tracker.example.net/B.png'],
      },
      {
        description: 'From the catalogue',
        machineDetailsUrl: 'https://m/1',
        screenshots: [{ url: shot('b'), large: shot('b') }],
      },
    ],
  ])('%s', (_label, reply, expected) => {
    expect(tableDetailsOf(detailedRecord(reply), fallback)).toEqual(expected);
  });

  it('reads the entry ahead of the page once while it is fresh', async () => {
    queryClient.clear();
    onTestFinished(() => {
      queryClient.clear();
    });
    const api = scriptApi();
    api.answers.set('/api/v1/games/9', { data: { description: 'Own' } });
    const key = ['v1.games.show', { params: { id: 9 } }];
    prefetchTablePage(9, 'afm', emptyArt());
    expect(await waitUntil(() => queryClient.getQueryData(key) !== undefined)).toBe(true);
    prefetchTablePage(9, 'afm', emptyArt());
    await flushPromises();
    expect(api.count('/api/v1/games/9')).toBe(1);
    expect(detailedRecord(queryClient.getQueryData(key))).toEqual({ description: 'Own' });
  });

  it('renders the description and decodes the first screenshot ahead of the page', async () => {
    queryClient.clear();
    setMarkdownWorkerFactory(() => inThreadWorker());
    const decoded: { src: string; srcset: string; sizes: string }[] = [];
    const engine = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'decode');
    Object.defineProperty(HTMLImageElement.prototype, 'decode', {
      configurable: true,
      value(this: HTMLImageElement) {
        decoded.push({ src: this.src, srcset: this.srcset, sizes: this.sizes });
        return Promise.resolve();
      },
    });
    onTestFinished(() => {
      queryClient.clear();
      resetMediaCacheForTests();
      setMarkdownWorkerFactory(null);
      if (engine) Object.defineProperty(HTMLImageElement.prototype, 'decode', engine);
      else Reflect.deleteProperty(HTMLImageElement.prototype, 'decode');
    });
    const api = scriptApi();
    const downloads = stubEmptyMediaShell();
    const description = '**Own** text';
    api.answers.set('/api/v1/games/9', {
      data: { description, screenshotUrls: [shot('a.png'), shot('b.png')] },
    });
    expect(markdownAtOnce(description).settled).toBe(false);
    prefetchTablePage(9, 'afm', emptyArt());
    expect(await waitUntil(() => markdownAtOnce(description).settled)).toBe(true);
    expect(markdownAtOnce(description).html).toContain('<strong>Own</strong>');
    // As the page's screenshots card shows it, from its checked copy; the second one left to
    // its grid.
    const card = screenshotCard({ url: shot('a.png'), large: shot('a.png') });
    expect(card).toBe(`${apiBaseUrl()}/media/9/og/a.webp`);
    expect(await waitUntil(() => decoded.length > 0)).toBe(true);
    expect(downloads).toEqual([card]);
    expect(decoded).toEqual([
      {
        src: expect.stringMatching(/^tavrix-asset:.*screenshot-/) as string,
        srcset: '',
        sizes: '',
      },
    ]);
  });
});

describe('the detailed entry', () => {
  afterEach(() => {
    setMarkdownWorkerFactory(null);
  });

  it('warms the Markdown worker with its sample while the entry is fetched', () => {
    const workers: TestWorker[] = [];
    setMarkdownWorkerFactory(() => {
      const worker = inThreadWorker();
      workers.push(worker);
      return worker;
    });
    expect(workers).toHaveLength(0);
    const Page = defineComponent({
      setup() {
        useDetailedEntry(() => null);
        return () => h('div');
      },
    });
    const page = mount(Page);
    expect(workers).toHaveLength(1);
    expect(workers[0]?.received.map((request) => request.sample)).toEqual([true]);
    page.unmount();
  });
});
