// The play hub in the page: which mode shows for a query, the mode cards' states, the solo
// picker's selection and launch button, and Escape, with the real stores against the fakes.
import { mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { RouterView } from 'vue-router';
import { resetTournamentsForTests, useActiveTournaments } from '../competition/tournaments';
import { i18n } from '../i18n';
import { medievalMadness, startMatchTest, type MatchTest } from '../match/test-support';
import { useNakamaState } from '../online';
import { useSoloPlay } from '../play';
import { useAppState } from '../app-state/app-state';
import { waitUntil } from '../test/wait';
import { NakamaSidebar, type FriendEntry } from '../social';
import FriendRow from '../social/FriendRow.vue';
import PlayHub from './PlayHub.vue';

vi.setConfig({ testTimeout: 30_000 });

const blank = defineComponent({ render: () => h('div') });
const soon = new Date(Date.now() + 86_400_000).toISOString();
const running = {
  publicId: 'T1',
  name: 'Coupe d’hiver',
  startsAt: new Date(Date.now() - 86_400_000).toISOString(),
  endsAt: soon,
  status: 'active',
  registered: true,
  autoRegister: false,
  advent: null,
  season: null,
  game: { code: 'mm', name: 'Medieval Madness', slug: 'mm' },
  nakamaLeaderboardId: '',
  winner: null,
  myResult: null,
  participants: 3,
};
const twilight = { ...medievalMadness, code: 'tz', name: 'Twilight Zone', brand: 'Bally' };

let test: MatchTest;
let app: VueWrapper | undefined;

async function until(what: string, done: () => boolean) {
  if (!(await waitUntil(done, { timeoutMs: 10_000 })))
    throw new Error(`timed out waiting for ${what}`);
}

function shown(): VueWrapper {
  if (app === undefined) throw new Error('not mounted');
  return app;
}

async function start(
  query: Record<string, string>,
  options: { tournaments?: unknown[]; tables?: unknown[]; connect?: boolean } = {},
) {
  resetTournamentsForTests();
  test = await startMatchTest({
    stored: {
      installation_manifest: options.tables ?? [medievalMadness, twilight],
      lastPlayedTableCode: 'tz',
    },
    routes: {
      'GET /api/v1/tournaments/active': { body: { data: options.tournaments ?? [] } },
    },
  });
  await useAppState().loadLastPlayedTableCode();
  if (options.connect !== false) await useNakamaState().startConnection();
  for (const [path, name] of [
    ['/main/store', 'main-store'],
    ['/main/library/:code?', 'main-library'],
  ] as const)
    test.router.addRoute({ path, name, component: blank });
  test.router.addRoute({ path: '/main/play-hub', name: 'hub', component: PlayHub });
  await test.router.push({ name: 'hub', query });
  app = mount(RouterView, { global: { plugins: [test.router, i18n] }, attachTo: document.body });
  await until('the hub', () => shown().find('[data-play-hub]').exists());
  const { loaded } = useActiveTournaments();
  await until('the tournaments', () => loaded.value);
  await nextTick();
}

const mode = () => shown().find('[data-play-hub]').attributes('data-play-hub-mode');

afterEach(async () => {
  app?.unmount();
  app = undefined;
  await test.close();
});

describe('the mode', () => {
  it.each([
    { query: {}, tournament: true, mode: 'choose' },
    { query: { mode: 'solo' }, tournament: false, mode: 'solo' },
    { query: { mode: 'online' }, tournament: false, mode: 'online' },
    { query: { mode: 'tournament' }, tournament: false, mode: 'choose' },
    { query: { mode: 'tournament' }, tournament: true, mode: 'tournament' },
    { query: { mode: 'nope' }, tournament: true, mode: 'choose' },
  ])('$query with a tournament: $tournament shows $mode', async (c) => {
    await start(c.query, { tournaments: c.tournament ? [running] : [] });
    await until('the mode', () => mode() === c.mode);
    if (c.mode === 'tournament')
      expect(shown().find('[data-tournament-play]').text()).toContain('Coupe d’hiver');
  });

  it('offers the tournament card only with a running tournament, and keeps other keys', async () => {
    await start({ table: 'tz' }, { tournaments: [running] });
    await until('the tournament card', () =>
      shown().find('[data-play-mode="tournament"]').exists(),
    );
    const card = shown().find('[data-play-mode="tournament"]');
    expect(card.text()).toContain('Coupe d’hiver');
    expect(card.text()).toContain('Inscrit');
    expect(shown().find('[data-play-mode="solo"]').text()).toContain('2 tables installées');
    await shown().find('[data-play-mode="online"]').trigger('click');
    await until('online', () => mode() === 'online');
    expect(test.router.currentRoute.value.query).toEqual({ table: 'tz', mode: 'online' });
  });

  it('disables the multiplayer card while the game server is not connected', async () => {
    await start({}, { connect: false });
    const online = shown().find<HTMLButtonElement>('[data-play-mode="online"]');
    expect(online.element.disabled).toBe(true);
    expect(online.text()).toContain('Non connecté aux services en ligne');
  });
});

describe('solo', () => {
  const selected = () =>
    shown()
      .findAll('[data-solo-table]')
      .filter((b) => b.attributes('aria-pressed') === 'true')
      .map((b) => b.attributes('data-solo-table'));

  it.each([
    { query: {}, expected: 'tz' },
    { query: { table: 'mm' }, expected: 'mm' },
    { query: { table: 'gone' }, expected: 'tz' },
  ])('selects $expected for $query, and a click selects another', async ({ query, expected }) => {
    await start({ mode: 'solo', ...query });
    expect(selected()).toEqual([expected]);
    expect(
      shown()
        .findAll('[data-solo-table]')
        .map((b) => b.attributes('data-solo-table')),
    ).toEqual(['mm', 'tz']);
    const other = expected === 'mm' ? 'tz' : 'mm';
    await shown().find(`[data-solo-table="${other}"]`).trigger('click');
    await until('the new selection', () => selected()[0] === other);
    expect(shown().find('[data-solo-selected]').text()).toContain(
      other === 'mm' ? 'Medieval Madness · Williams · 1997' : 'Twilight Zone · Bally · 1997',
    );
  });

  it('shows the launching state and blocks the launch while a game starts', async () => {
    await start({ mode: 'solo' });
    const launch = () => shown().find<HTMLButtonElement>('[data-solo-launch]');
    expect(launch().text()).toBe('Lancer');
    expect(launch().element.disabled).toBe(false);
    const solo = useSoloPlay();
    solo.isSessionStarting = true;
    await nextTick();
    expect(launch().text()).toBe('Lancement…');
    expect(launch().element.disabled).toBe(true);
    solo.isSessionStarting = false;
    solo.isInPlay = true;
    await nextTick();
    expect(launch().element.disabled).toBe(true);
    solo.isInPlay = false;
  });

  it('sends to the store when no table is installed, with the launch disabled', async () => {
    await start({ mode: 'solo' }, { tables: [] });
    expect(shown().find('[data-solo-empty]').text()).toContain('Aucune table installée !');
    expect(shown().find<HTMLButtonElement>('[data-solo-launch]').element.disabled).toBe(true);
    await shown().find('[data-solo-empty] button').trigger('click');
    await until('the store', () => test.router.currentRoute.value.name === 'main-store');
  });
});

describe('Escape', () => {
  const escape = (target: EventTarget) =>
    target.dispatchEvent(
      new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }),
    );

  it('goes back to the chooser, but only closes the create dialog when it is open', async () => {
    await start({ mode: 'online', table: 'mm' });
    await shown().find('[data-match-create]').trigger('click');
    await until('the dialog', () => document.querySelector('[data-create-match-name]') !== null);
    escape(document.querySelector('[data-create-match-name]') as Element);
    await until('the dialog closed', () => !shown().find('[data-create-match-dialog]').exists());
    expect(mode()).toBe('online');
    escape(document.body);
    await until('the chooser', () => mode() === 'choose');
    expect(test.router.currentRoute.value.query).toEqual({ table: 'mm' });
  });

  it('only closes the options menu, the friend filter and a friend’s menu in Tournament mode', async () => {
    await start({ mode: 'tournament' }, { tournaments: [running] });
    await until('tournament', () => mode() === 'tournament');
    const sidebar = mount(NakamaSidebar, {
      global: { plugins: [test.router, i18n] },
      attachTo: document.body,
    });
    const friend: FriendEntry = {
      friend: { user: { id: 'f-1', username: 'zoe', online: true }, state: 0 },
      userId: 'f-1',
      name: 'zoe',
      online: true,
      presence: null,
    };
    const row = mount(FriendRow, {
      props: {
        group: 'online',
        entry: friend,
        busy: false,
        ownMatchId: null,
        ownMatchPlayers: [],
        tableName: (code: string) => code,
      },
      global: { plugins: [i18n] },
      attachTo: document.body,
    });
    try {
      const opened: [string, () => Promise<unknown>, string][] = [
        [
          'the options menu',
          () => shown().get('[data-table-options]').trigger('click'),
          '[data-options-menu]',
        ],
        [
          'the friend filter',
          () => sidebar.get('[data-action="search-friends"]').trigger('click'),
          '[data-field="friend-filter"]',
        ],
        [
          'the friend menu',
          () => row.get('[data-action="menu"]').trigger('click'),
          '[role="menu"]',
        ],
      ];
      for (const [what, open, selector] of opened) {
        await open();
        await until(what, () => document.querySelector(selector) !== null);
        escape(document.querySelector(selector) as Element);
        await until(`${what} closed`, () => document.querySelector(selector) === null);
        await nextTick();
        expect(mode(), what).toBe('tournament');
      }
      escape(document.body);
      await until('the chooser', () => mode() === 'choose');
    } finally {
      row.unmount();
      sidebar.unmount();
    }
  });
});
