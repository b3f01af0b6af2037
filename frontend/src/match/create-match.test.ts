// The create-match dialog: the tables it offers, its reset on opening, its submission and
// its disabled states, with the real client against the fake game server.
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import type { FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { i18n } from '../i18n';
import { useNakamaState } from '../online';
import { waitUntil } from '../test/wait';
import CreateMatchDialog from './CreateMatchDialog.vue';
import { freshFields, offeredTables } from './create-match';
import { medievalMadness, startMatchTest, type MatchTest } from './test-support';

describe('the offered tables', () => {
  const online = [
    { code: 'tz', name: 'Twilight Zone' },
    { code: 'el', name: 'éclair' },
    { code: 'ec', name: 'Eclipse' },
    { code: 'ab', name: 'abra' },
    { code: 'zz', name: 'Zèbre' },
  ];

  it.each([
    { installed: ['tz', 'el', 'ec', 'ab', 'zz'], codes: ['ab', 'el', 'ec', 'tz', 'zz'] },
    { installed: ['zz', 'ab'], codes: ['ab', 'zz'] },
    { installed: ['nope'], codes: [] },
    { installed: [], codes: [] },
  ])('installed $installed -> $codes', ({ installed, codes }) => {
    expect(offeredTables(online, new Set(installed)).map((t) => t.code)).toEqual(codes);
  });

  it('starts a fresh form on the first offered table, 10 minutes, 4 players, public', () => {
    expect(freshFields([{ code: 'ab', name: 'abra' }])).toEqual({
      gameName: '',
      tableCode: 'ab',
      durationMinutes: 10,
      maxPlayers: 4,
      isPublic: true,
    });
    expect(freshFields([]).tableCode).toBe('');
  });
});

describe('the create-match dialog', () => {
  vi.setConfig({ testTimeout: 30_000 });
  let test: MatchTest;
  let fake: FakeGameServer;
  let app: VueWrapper | undefined;
  const shown = () => {
    if (app === undefined) throw new Error('not mounted');
    return app;
  };
  const open = ref(false);
  const closed = ref(0);

  const host = defineComponent({
    render: () =>
      h(CreateMatchDialog, {
        open: open.value,
        onClose: () => {
          closed.value += 1;
          open.value = false;
        },
      }),
  });

  async function until(what: string, done: () => boolean) {
    if (!(await waitUntil(done, { timeoutMs: 10_000 })))
      throw new Error(`timed out waiting for ${what}`);
  }

  const rpcPayloads = (id: string) =>
    fake.frames
      .filter((f) => f.dir === 'in' && 'rpc' in f.message)
      .map((f) => f.message['rpc'] as Record<string, unknown>)
      .filter((r) => r['id'] === id)
      .map((r) => JSON.parse(String(r['payload'])) as Record<string, unknown>);

  const field = <T extends Element>(name: string) => shown().find<T>(`[data-create-match-${name}]`);
  const select = (name: string) => field<HTMLSelectElement>(name);

  async function openDialog(): Promise<VueWrapper> {
    open.value = true;
    await nextTick();
    await until('the tables', () => shown().find('[data-create-match-submit]').exists());
    await until('the tables loaded', () => {
      const submit = shown().find<HTMLButtonElement>('[data-create-match-submit]');
      return !submit.element.disabled || shown().find('[data-create-match-no-tables]').exists();
    });
    return shown();
  }

  async function start(tables: { code: string; name: string }[], installed = tables) {
    test = await startMatchTest({
      stored: {
        installation_manifest: installed.map((t) => ({ ...medievalMadness, ...t })),
      },
    });
    fake = test.online.fake;
    fake.setRpc('list_tables_rpc', () => ({ tables }));
    await useNakamaState().startConnection();
    app = mount(host, { global: { plugins: [test.router, i18n] }, attachTo: document.body });
  }

  beforeEach(() => {
    open.value = false;
    closed.value = 0;
  });

  afterEach(async () => {
    app?.unmount();
    app = undefined;
    await test.close();
  });

  it('offers the installed online tables by name and resets the form at each opening', async () => {
    await start(
      [
        { code: 'tz', name: 'Twilight Zone' },
        { code: 'el', name: 'Éclair' },
        { code: 'afm', name: 'Attack From Mars' },
      ],
      [
        { code: 'tz', name: 'Twilight Zone' },
        { code: 'el', name: 'Éclair' },
        { code: 'mm', name: 'Medieval Madness' },
      ],
    );
    const wrapper = await openDialog();
    const options = select('table').findAll('option');
    expect(options.map((o) => o.text())).toEqual(['Éclair', 'Twilight Zone']);
    expect(select('table').element.value).toBe('el');

    await field('name').setValue('Soirée');
    await select('table').setValue('tz');
    await select('duration').setValue('30');
    await select('players').setValue('8');
    await field('public').setValue(false);
    await wrapper.find('[data-action="close-modal"]').trigger('click');
    expect(closed.value).toBe(1);

    await openDialog();
    expect(field<HTMLInputElement>('name').element.value).toBe('');
    expect(select('table').element.value).toBe('el');
    expect(select('duration').element.value).toBe('10');
    expect(select('players').element.value).toBe('4');
    expect(field<HTMLInputElement>('public').element.checked).toBe(true);
    expect(rpcPayloads('list_tables_rpc')).toHaveLength(2);
  });

  it.each([
    { name: 'no online table is installed', tables: [{ code: 'afm', name: 'Attack From Mars' }] },
    { name: 'the table list fails', tables: null },
  ])('links to the store when $name', async ({ tables }) => {
    await start(tables ?? [], [{ code: 'mm', name: 'Medieval Madness' }]);
    if (tables === null)
      fake.setRpc('list_tables_rpc', () => {
        throw new Error('down');
      });
    test.router.addRoute({ path: '/main/store', name: 'main-store', component: host });
    const wrapper = await openDialog();
    expect(wrapper.find('[data-create-match-no-tables]').text()).toContain(
      'Aucune table en ligne n’est installée.',
    );
    expect(wrapper.find<HTMLButtonElement>('[data-create-match-submit]').element.disabled).toBe(
      true,
    );
    // The page is named as the menu names it.
    expect(wrapper.find('[data-create-match-store]').text()).toBe('Aller au catalogue');
    await wrapper.find('[data-create-match-store]').trigger('click');
    await until('the store', () => test.router.currentRoute.value.name === 'main-store');
    expect(closed.value).toBe(1);
  });

  it('creates the match with the form, shows busy meanwhile, and closes on success', async () => {
    await start([{ code: 'mm', name: 'Medieval Madness' }]);
    const wrapper = await openDialog();
    await field('name').setValue('  Soirée flipper  ');
    await select('duration').setValue('20');
    await select('players').setValue('2');
    await field('public').setValue(false);
    await wrapper.find('form').trigger('submit');
    // The answer comes over the socket, after this tick.
    expect(wrapper.find('[data-create-match-submit]').text()).toBe('Création…');
    expect(field<HTMLInputElement>('name').element.disabled).toBe(true);
    expect(wrapper.find('[data-action="close-modal"]').exists()).toBe(false);
    await until('the lobby', () => test.router.currentRoute.value.name === 'nakama-match');
    expect(closed.value).toBe(1);
    expect(rpcPayloads('create_match_rpc')).toEqual([
      {
        is_public: false,
        game_name: 'Soirée flipper',
        table_code: 'mm',
        duration_minutes: 20,
        max_players: 2,
      },
    ]);
    expect(fake.matches.size).toBe(1);
  });

  it('shows the error text and stays open when the creation fails', async () => {
    await start([{ code: 'mm', name: 'Medieval Madness' }]);
    fake.failNext('create_match_rpc', { code: 13, message: 'Création impossible' });
    const wrapper = await openDialog();
    await wrapper.find('form').trigger('submit');
    await until('the error', () => wrapper.find('[data-create-match-error]').exists());
    expect(wrapper.find('[data-create-match-error]').text()).toContain('Création impossible');
    expect(closed.value).toBe(0);
    expect(wrapper.find<HTMLButtonElement>('[data-create-match-submit]').element.disabled).toBe(
      false,
    );
    await flushPromises();
    expect(test.router.currentRoute.value.name).toBe('home');
  });
});
