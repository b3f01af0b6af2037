// The online match index: its data rules, then the index itself with the real client
// against the fake game server (join by code, disabled joins, public and friends' matches).
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RouterView } from 'vue-router';
import type { FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { i18n } from '../i18n';
import { serializePresence, useNakamaState, type PresenceStatus } from '../online';
import { waitUntil } from '../test/wait';
import {
  canJoinByCode,
  countFriendsPlaying,
  friendMatchesOf,
  isMatchFull,
  normalizeJoinCode,
  publicMatchesOf,
  publicMatchTitle,
  tableDisplayName,
  type FriendLike,
  type PublicMatch,
} from './match-index';
import NakamaMatchIndex from './NakamaMatchIndex.vue';
import { useOnlineMatchStore } from './online-match-store';
import { startMatchTest, type MatchTest } from './test-support';

describe('join codes', () => {
  it.each([
    { raw: ' ab12 ', connected: true, joining: false, ready: true, code: 'AB12' },
    { raw: 'abc', connected: true, joining: false, ready: false, code: 'ABC' },
    { raw: '  abc  ', connected: true, joining: false, ready: false, code: 'ABC' },
    { raw: 'abcdefgh', connected: true, joining: false, ready: true, code: 'ABCDEFGH' },
    { raw: 'abcdefghi', connected: true, joining: false, ready: false, code: 'ABCDEFGHI' },
    { raw: 'AB12', connected: false, joining: false, ready: false, code: 'AB12' },
    { raw: 'AB12', connected: true, joining: true, ready: false, code: 'AB12' },
    { raw: '', connected: true, joining: false, ready: false, code: '' },
  ])('"$raw" connected $connected joining $joining -> $ready', (c) => {
    expect(normalizeJoinCode(c.raw)).toBe(c.code);
    expect(canJoinByCode(c.raw, c.connected, c.joining)).toBe(c.ready);
  });
});

describe('public matches', () => {
  const row = (fields: Partial<PublicMatch>): PublicMatch => ({
    match_id: 'm1',
    table_code: 'mm',
    game_name: '',
    player_count: 1,
    max_players: 4,
    ...fields,
  });

  it('reads the list and drops rows without an id', () => {
    expect(
      publicMatchesOf({
        matches: [
          { match_id: 'a', table_code: 'mm', game_name: 'Soirée', player_count: 2, max_players: 4 },
          { match_id: 'b' },
          { table_code: 'mm' },
          null,
          'x',
        ],
      }),
    ).toEqual([
      row({ match_id: 'a', game_name: 'Soirée', player_count: 2 }),
      row({ match_id: 'b', table_code: '', player_count: 0, max_players: 0 }),
    ]);
    expect(publicMatchesOf(null)).toEqual([]);
    expect(publicMatchesOf({ matches: 'no' })).toEqual([]);
  });

  it.each([
    { players: 3, max: 4, full: false },
    { players: 4, max: 4, full: true },
    { players: 5, max: 4, full: true },
    { players: 2, max: 0, full: false },
  ])('$players of $max -> full: $full', ({ players, max, full }) => {
    expect(isMatchFull(row({ player_count: players, max_players: max }))).toBe(full);
  });

  it.each([
    {
      game: 'Soirée flipper',
      table: 'Medieval Madness',
      title: 'Soirée flipper',
      sub: 'Medieval Madness',
    },
    { game: '   ', table: 'Medieval Madness', title: 'Medieval Madness', sub: '' },
    { game: '', table: '', title: 'Sans nom', sub: '' },
  ])('"$game" on "$table" -> "$title" / "$sub"', ({ game, table, title, sub }) => {
    expect(publicMatchTitle(row({ game_name: game }), table, 'Sans nom')).toEqual({
      title,
      subtitle: sub,
    });
  });

  it.each([
    { code: 'mm', server: [{ code: 'mm', name: 'MM (serveur)' }], name: 'MM (serveur)' },
    { code: 'mm', server: [], name: 'Medieval Madness' },
    { code: 'tz', server: [], name: 'tz' },
  ])('the table $code is named $name', ({ code, server, name }) => {
    expect(tableDisplayName(code, server, [{ code: 'mm', name: 'Medieval Madness' }])).toBe(name);
  });
});

describe("friends' matches", () => {
  const friend = (
    userId: string,
    presence: PresenceStatus | null,
    fields: Partial<FriendLike> = {},
  ): FriendLike => ({ userId, username: userId, mutual: true, online: true, presence, ...fields });
  const inMatch = (matchId: string, state: 'match' | 'lobby' = 'lobby', tableCode = 'mm') =>
    ({ version: 1, state, matchId, tableCode }) satisfies PresenceStatus;

  it('lists online mutual friends in another match, with the table name', () => {
    const friends = [
      friend('ann', inMatch('m1')),
      friend('bob', inMatch('m2', 'match', 'tz')),
      friend('cat', inMatch('mine')),
      friend('dan', inMatch('m3'), { online: false }),
      friend('eve', inMatch('m4'), { mutual: false }),
      friend('fay', { version: 1, state: 'solo', tableCode: 'mm' }),
      friend('gus', { version: 1, state: 'lobby' }),
      friend('hal', null),
    ];
    const rows = friendMatchesOf(friends, 'mine', (code) => `<${code}>`);
    expect(rows).toEqual([
      {
        userId: 'ann',
        username: 'ann',
        matchId: 'm1',
        state: 'lobby',
        tableCode: 'mm',
        tableName: '<mm>',
      },
      {
        userId: 'bob',
        username: 'bob',
        matchId: 'm2',
        state: 'match',
        tableCode: 'tz',
        tableName: '<tz>',
      },
    ]);
    expect(friendMatchesOf(friends, null, (c) => c).map((r) => r.userId)).toEqual([
      'ann',
      'bob',
      'cat',
    ]);
    // Solo counts as playing too, and so does a lobby the presence does not name.
    expect(countFriendsPlaying(friends)).toBe(5);
  });
});

describe('the match index', () => {
  vi.setConfig({ testTimeout: 30_000 });
  let test: MatchTest;
  let fake: FakeGameServer;
  let host: string;
  let app: VueWrapper | undefined;

  async function until(what: string, done: () => boolean) {
    if (!(await waitUntil(done, { timeoutMs: 10_000 })))
      throw new Error(`timed out waiting for ${what}`);
  }

  const frames = (kind: string) =>
    fake.frames
      .filter((f) => f.dir === 'in' && kind in f.message)
      .map((f) => f.message[kind] as Record<string, unknown>);
  const rpcPayloads = (id: string) =>
    frames('rpc')
      .filter((r) => r['id'] === id)
      .map((r) => JSON.parse(String(r['payload'])) as Record<string, unknown>);

  async function mountIndex(): Promise<VueWrapper> {
    test.router.addRoute({ path: '/main/play', name: 'main-play', component: NakamaMatchIndex });
    await test.router.push('/main/play');
    app = mount(RouterView, { global: { plugins: [test.router, i18n] }, attachTo: document.body });
    await until('the index', () => app?.find('[data-match-index]').exists() === true);
    return app;
  }

  const button = (selector: string) => {
    if (app === undefined) throw new Error('not mounted');
    return app.find<HTMLButtonElement>(selector).element;
  };

  beforeEach(async () => {
    test = await startMatchTest();
    fake = test.online.fake;
    host = fake.addUser({ username: 'Hôte' });
  });

  afterEach(async () => {
    app?.unmount();
    app = undefined;
    await test.close();
  });

  it('joins a code typed in lower case with spaces, trimmed and upper-cased', async () => {
    await useNakamaState().startConnection();
    const created = fake.createMatch(host, { table_code: 'mm', is_public: false });
    const wrapper = await mountIndex();
    const input = wrapper.find('[data-match-code-input]');
    await input.setValue(`  ${created.join_code.toLowerCase()} `);
    expect(button('[data-match-code-join]').disabled).toBe(false);
    await wrapper.find('[data-match-join-code]').trigger('submit');
    await until('the lobby route', () => test.router.currentRoute.value.name === 'nakama-match');
    expect(rpcPayloads('resolve_match_code_rpc')).toEqual([{ join_code: created.join_code }]);
    expect(frames('match_join').at(-1)?.['metadata']).toEqual({ join_code: created.join_code });
    expect(test.router.currentRoute.value.params['match_id']).toBe(created.match_id);
    expect(useOnlineMatchStore().joinCode).toBe(created.join_code);
  });

  it('keeps Join disabled under 4 characters, where Enter sends nothing', async () => {
    await useNakamaState().startConnection();
    const wrapper = await mountIndex();
    await wrapper.find('[data-match-code-input]').setValue('ab1');
    expect(button('[data-match-code-join]').disabled).toBe(true);
    await wrapper.find('[data-match-join-code]').trigger('submit');
    await flushPromises();
    expect(rpcPayloads('resolve_match_code_rpc')).toEqual([]);
    expect(wrapper.find<HTMLInputElement>('[data-match-code-input]').element.maxLength).toBe(8);
  });

  it.each([
    { name: 'an unknown code', refuse: false },
    { name: 'a join the server refuses', refuse: true },
  ])('shows the invalid-code text for $name and stays out of any match', async ({ refuse }) => {
    await useNakamaState().startConnection();
    const created = fake.createMatch(host, { table_code: 'mm', is_public: false });
    if (refuse) fake.failNext('match_join', { code: 5, message: 'Match is full' });
    const wrapper = await mountIndex();
    await wrapper.find('[data-match-code-input]').setValue(refuse ? created.join_code : 'ZZZZ');
    await wrapper.find('[data-match-join-code]').trigger('submit');
    await until('the error', () => wrapper.find('[data-match-join-error]').exists());
    expect(wrapper.find('[data-match-join-error]').text()).toBe(
      'Code invalide ou trop de tentatives. Réessayez plus tard.',
    );
    expect(useOnlineMatchStore().isInMatch).toBe(false);
    expect(test.router.currentRoute.value.name).toBe('main-play');
  });

  it('lists public matches, disables the full ones and joins an open one', async () => {
    await useNakamaState().startConnection();
    const open = fake.createMatch(host, { table_code: 'mm', is_public: true, game_name: 'Soirée' });
    const full = { match_id: 'full.nakama', table_code: 'mm', game_name: '', max_players: 2 };
    fake.setRpc('list_public_matches_rpc', () => ({
      matches: [
        {
          match_id: open.match_id,
          table_code: 'mm',
          game_name: 'Soirée',
          player_count: 1,
          max_players: 4,
        },
        { ...full, player_count: 2 },
      ],
    }));
    const wrapper = await mountIndex();
    await until('the public matches', () => wrapper.findAll('[data-public-match]').length === 2);
    const card = (id: string) => wrapper.find(`[data-public-match="${id}"]`);
    expect(card(open.match_id).text()).toContain('Soirée');
    expect(card(open.match_id).text()).toContain('Medieval Madness');
    expect(card(full.match_id).text()).toContain('2/2');
    expect(
      card(full.match_id).find<HTMLButtonElement>('[data-public-match-join]').element.disabled,
    ).toBe(true);
    await card(open.match_id).find('[data-public-match-join]').trigger('click');
    await until('the lobby route', () => test.router.currentRoute.value.name === 'nakama-match');
    expect(test.router.currentRoute.value.params['match_id']).toBe(open.match_id);
  });

  it('counts a match creator who has not joined, and drops a match its last player leaves', async () => {
    const nakama = useNakamaState();
    await nakama.startConnection();
    const waiting = fake.createMatch(host, {
      table_code: 'mm',
      is_public: true,
      game_name: 'Soirée',
    });
    const wrapper = await mountIndex();
    const card = (id: string) => wrapper.find(`[data-public-match="${id}"]`);
    await until('the public match', () => card(waiting.match_id).exists());
    expect(card(waiting.match_id).text()).toContain('1/4');

    // The player makes a match, joins it, then leaves it: nobody is left in it.
    const own = String(
      (await nakama.createMatchRpc({ is_public: true, table_code: 'mm', game_name: 'Vide' }))[
        'match_id'
      ],
    );
    await nakama.joinMatch(own);
    await nakama.leaveMatch(own);
    await until('the match gone from the server', () => !fake.matches.has(own));
    await wrapper.find('[data-public-matches-refresh]').trigger('click');
    await until('the index refreshed', () => wrapper.findAll('[data-public-match]').length === 1);
    expect(card(waiting.match_id).exists()).toBe(true);
  });

  it("lets a friend's lobby be joined but not a match already in game", async () => {
    const nakama = useNakamaState();
    await nakama.startConnection();
    const me = nakama.nakamaUserId ?? '';
    const lobby = fake.createMatch(host, { table_code: 'mm', is_public: true }).match_id;
    const playing = fake.createMatch(host, { table_code: 'mm', is_public: true }).match_id;
    const ann = fake.addUser({ username: 'Ann' });
    const bob = fake.addUser({ username: 'Bob' });
    fake.befriend(me, ann);
    fake.befriend(me, bob);
    fake.setStatus(
      ann,
      serializePresence({ version: 1, state: 'lobby', matchId: lobby, tableCode: 'mm' }),
    );
    fake.setStatus(
      bob,
      serializePresence({ version: 1, state: 'match', matchId: playing, tableCode: 'mm' }),
    );
    await nakama.refreshFriends();
    const wrapper = await mountIndex();
    await until("the friends' matches", () => wrapper.findAll('[data-friend-match]').length === 2);
    const join = (id: string) =>
      wrapper
        .find(`[data-friend-match="${id}"]`)
        .find<HTMLButtonElement>('[data-friend-match-join]');
    expect(join(playing).element.disabled).toBe(true);
    expect(wrapper.find(`[data-friend-match="${playing}"]`).text()).toContain(
      'En match · Medieval Madness',
    );
    expect(join(lobby).element.disabled).toBe(false);
    await join(lobby).trigger('click');
    await until('the lobby route', () => test.router.currentRoute.value.name === 'nakama-match');
    expect(test.router.currentRoute.value.params['match_id']).toBe(lobby);
  });

  it('says it is offline and disables every way in while disconnected', async () => {
    const wrapper = await mountIndex();
    expect(wrapper.find('[data-match-offline]').text()).toBe('Non connecté aux services en ligne');
    expect(button('[data-match-create]').disabled).toBe(true);
    expect(button('[data-public-matches-refresh]').disabled).toBe(true);
    expect(wrapper.find<HTMLInputElement>('[data-match-code-input]').element.disabled).toBe(true);
    expect(wrapper.find('[data-public-matches]').text()).toContain(
      'Connectez-vous aux services en ligne pour voir les matchs publics.',
    );
  });
});
