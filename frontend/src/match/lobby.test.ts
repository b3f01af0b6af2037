// Joining, creating and leaving matches with the real client against the fake game server:
// failed joins, join codes kept out of routes, the room chat after a reconnect.
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { RouterView } from 'vue-router';
import type { FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { i18n } from '../i18n';
import { useNakamaState } from '../online';
import { setToastHandler, type ToastKind } from '../online/toasts';
import { waitUntil } from '../test/wait';
import {
  createAndJoinMatch,
  joinOnlineMatch,
  useMatchInvite,
  useMatchLobbyLifecycle,
} from './lobby';
import MatchRoom from './MatchRoom.vue';
import { useMatchRoomChat } from './match-room-chat';
import { useOnlineMatchStore } from './online-match-store';
import { installMatchHooks } from './session-hooks';
import { createTestRouter, startMatchTest, type MatchTest } from './test-support';

vi.setConfig({ testTimeout: 30_000 });

let test: MatchTest;
let fake: FakeGameServer;
let me: string;
let host: string;

async function until(what: string, done: () => boolean) {
  if (!(await waitUntil(done, { timeoutMs: 10_000 })))
    throw new Error(`timed out waiting for ${what}`);
}

const framesIn = (kind: string) =>
  fake.frames
    .filter((f) => f.dir === 'in' && kind in f.message)
    .map((f) => f.message[kind] as Record<string, unknown>);

beforeEach(async () => {
  test = await startMatchTest();
  fake = test.online.fake;
  const nakama = useNakamaState();
  await nakama.startConnection();
  me = nakama.nakamaUserId ?? '';
  host = fake.addUser({ username: 'Hôte' });
});

afterEach(async () => {
  await test.close();
});

describe('joining a match', () => {
  it.each([
    { name: 'a wrong code', code: 'NOPE', gone: false, full: false },
    { name: 'a match that is gone', code: null, gone: true, full: false },
    { name: 'a full match', code: null, gone: false, full: true },
  ])('leaves the store idle after $name, so that the next join goes through', async (c) => {
    const store = useOnlineMatchStore();
    const privateMatch = fake.createMatch(host, { table_code: 'mm', is_public: c.code === null });
    if (c.full) fake.failNext('match_join', { code: 5, message: 'Match is full' });
    const target = c.gone ? 'gone.nakama' : privateMatch.match_id;
    const failed = await joinOnlineMatch(
      { matchId: target, tableCode: 'mm', joinCode: c.code },
      test.router,
    );
    expect(failed.status).toBe('error');
    expect(store.isInMatch).toBe(false);
    expect(useNakamaState().activeMatchId).toBeNull();

    const open = fake.createMatch(host, { table_code: 'mm', is_public: true });
    const joined = await joinOnlineMatch({ matchId: open.match_id, tableCode: 'mm' }, test.router);
    expect(joined).toEqual({ status: 'joined' });
    expect(store.matchId).toBe(open.match_id);
    expect(test.router.currentRoute.value.fullPath).toBe(`/nakama/match/${open.match_id}`);
  });

  it('refuses to join another match unless forced, which leaves the first', async () => {
    const first = fake.createMatch(host, { table_code: 'mm', is_public: true }).match_id;
    const second = fake.createMatch(host, { table_code: 'mm', is_public: true }).match_id;
    await joinOnlineMatch({ matchId: first }, test.router);
    expect(await joinOnlineMatch({ matchId: second }, test.router)).toEqual({
      status: 'already_in_match',
    });
    expect(await joinOnlineMatch({ matchId: second }, test.router, { force: true })).toEqual({
      status: 'joined',
    });
    expect(framesIn('match_leave').map((m) => m['match_id'])).toEqual([first]);
  });

  it('asks to install a table that is not installed, and stays out when declined', async () => {
    const other = fake.createMatch(host, { table_code: 'afm', is_public: true }).match_id;
    const answer = await joinOnlineMatch(
      { matchId: other, tableCode: 'afm', tableName: 'Attack From Mars' },
      test.router,
    );
    expect(answer).toEqual({ status: 'declined_install' });
    expect(framesIn('match_join')).toHaveLength(0);
  });
});

describe('a private match', () => {
  it('keeps its join code out of the route and shows it to its creator', async () => {
    const store = useOnlineMatchStore();
    const created = await createAndJoinMatch(
      { isPublic: false, gameName: '  ', tableCode: 'mm', durationMinutes: 20, maxPlayers: 6 },
      test.router,
    );
    const code = fake.matches.get(created.matchId)?.joinCode;
    expect(created.joinCode).toBe(code);
    expect(test.router.currentRoute.value.fullPath).toBe(`/nakama/match/${created.matchId}`);
    expect(test.router.currentRoute.value.query).toEqual({});
    expect(framesIn('match_join').at(-1)?.['metadata']).toEqual({ join_code: code });
    const rpc = framesIn('rpc').find((r) => r['id'] === 'create_match_rpc');
    expect(JSON.parse(String(rpc?.['payload']))).toEqual({
      is_public: false,
      table_code: 'mm',
      duration_minutes: 20,
      max_players: 6,
    });
    await until('the snapshot', () => store.lastSnapshot !== null);
    expect(store.showJoinCode).toBe(true);
    expect(store.isHost).toBe(true);

    // Not ready goes as op code 1 with no payload.
    await store.sendReady(false);
    await until('the op code', () => fake.matchDataSent.length === 1);
    expect(fake.matchDataSent[0]).toMatchObject({ op_code: '1', data: '' });
  });

  it('is rejoined with its code, and its room chat on the new socket, after a drop', async () => {
    const privateMatch = fake.createMatch(host, { table_code: 'mm', is_public: false });
    const chat = useMatchRoomChat();
    await joinOnlineMatch(
      { matchId: privateMatch.match_id, joinCode: ` ${privateMatch.join_code} ` },
      test.router,
    );
    await until('the room channel', () => chat.channelId !== null);
    const channel = chat.channelId ?? '';
    fake.dropSocket(me);
    await until(
      'the rejoin',
      () => framesIn('match_join').length === 2 && useNakamaState().isConnected,
    );
    expect(framesIn('match_join').map((j) => j['metadata'])).toEqual([
      { join_code: privateMatch.join_code },
      { join_code: privateMatch.join_code },
    ]);
    await until(
      'the room channel joined again',
      () => framesIn('channel_join').filter((j) => j['type'] === 1).length === 2,
    );
    fake.postMessage(channel, host, { text: 'Prêts ?' });
    await until('the message', () => chat.messages.some((m) => m.text === 'Prêts ?'));
    expect(useOnlineMatchStore().matchId).toBe(privateMatch.match_id);
  });
});

describe('the lobby view life cycle', () => {
  let lifecycle: ReturnType<typeof useMatchLobbyLifecycle> | undefined;
  let app: ReturnType<typeof mount> | undefined;

  // The lobby as the program shows it: a route view under the router.
  async function mountRoutes() {
    if (app === undefined) {
      const view = defineComponent({
        setup() {
          lifecycle = useMatchLobbyLifecycle();
          return () => h('div');
        },
      });
      const router = createTestRouter(view);
      test.router = router;
      installMatchHooks(router);
      await router.push('/');
      app = mount(RouterView, { global: { plugins: [router] } });
    }
  }

  async function mountLobby(matchId: string) {
    await mountRoutes();
    lifecycle = undefined;
    await test.router.push({ name: 'nakama-match', params: { match_id: matchId } });
    await until('the lobby view', () => lifecycle !== undefined);
    const shown = lifecycle as unknown as ReturnType<typeof useMatchLobbyLifecycle>;
    return { lifecycle: shown };
  }

  afterEach(() => {
    app?.unmount();
    app = undefined;
  });

  it('joins with the held code upper-cased and keeps it so', async () => {
    const store = useOnlineMatchStore();
    const privateMatch = fake.createMatch(host, { table_code: 'mm', is_public: false });
    store.enterMatch(privateMatch.match_id, privateMatch.join_code.toLowerCase());
    const { lifecycle } = await mountLobby(privateMatch.match_id);
    await until('the join', () => store.lastSnapshot !== null);
    expect(framesIn('match_join')[0]?.['metadata']).toEqual({ join_code: privateMatch.join_code });
    expect(store.joinCode).toBe(privateMatch.join_code);
    expect(lifecycle.joinError.value).toBeNull();
  });

  it('joins a match it just made once, though the lobby shows before the first snapshot', async () => {
    const store = useOnlineMatchStore();
    await mountRoutes();
    lifecycle = undefined;
    fake.holdJoinSnapshots();
    const made = await createAndJoinMatch(
      { isPublic: false, gameName: '', tableCode: 'mm', durationMinutes: 10, maxPlayers: 4 },
      test.router,
    );
    await until('the lobby view', () => lifecycle !== undefined);
    expect(store.lastSnapshot).toBeNull();
    fake.holdJoinSnapshots(false);
    await until('the snapshot', () => store.lastSnapshot !== null);
    const joins = framesIn('match_join').filter((j) => j['match_id'] === made.matchId);
    expect(joins).toHaveLength(1);
    expect(store.matchId).toBe(made.matchId);
    expect(store.joinCode).toBe(made.joinCode);
  });

  it('shows a refused join and leaves the store idle', async () => {
    const store = useOnlineMatchStore();
    const privateMatch = fake.createMatch(host, { table_code: 'mm', is_public: false });
    const { lifecycle } = await mountLobby(privateMatch.match_id);
    await until('the error', () => lifecycle.joinError.value !== null);
    expect(lifecycle.joinError.value).toBe('Match join rejected');
    expect(store.isInMatch).toBe(false);
  });

  it('stays in the match on a switch to its console twin, and leaves it on any other route', async () => {
    const store = useOnlineMatchStore();
    const open = fake.createMatch(host, { table_code: 'mm', is_public: true });
    await mountLobby(open.match_id);
    await until('the join', () => store.lastSnapshot !== null);
    await test.router.push({ name: 'console-match', params: { match_id: open.match_id } });
    await test.router.push({ name: 'nakama-match', params: { match_id: open.match_id } });
    expect(framesIn('match_leave')).toHaveLength(0);
    expect(framesIn('match_join')).toHaveLength(1);

    await test.router.push({ name: 'main-play' });
    await until('the leave', () => framesIn('match_leave').length === 1 && !store.isInMatch);
    await until('the cleanup', () => test.logged('Play session cleaned {"reason":"view_unmount"}'));
  });

  it('toggles the own ready flag and leaves through onLeave', async () => {
    const store = useOnlineMatchStore();
    const open = fake.createMatch(host, { table_code: 'mm', is_public: true });
    const { lifecycle } = await mountLobby(open.match_id);
    await until('the join', () => store.selfPlayer !== null);
    await lifecycle.toggleReady();
    await until('READY', () => fake.matchDataSent.some((m) => m.op_code === '0'));
    await lifecycle.onLeave();
    expect(test.router.currentRoute.value.fullPath).toBe('/main/play?mode=online');
    expect(useNakamaState().activeMatchId).toBeNull();
    expect(test.logged('Play session cleaned {"reason":"user_leave"}')).toBe(true);
    expect(framesIn('match_leave')).toHaveLength(1);
  });
});

describe('inviting friends', () => {
  it('invites an online friend once and tells each answer apart', async () => {
    const toasts: [ToastKind, string][] = [];
    setToastHandler((kind, text) => toasts.push([kind, text]));
    const friend = fake.addUser({ username: 'Zoé' });
    fake.befriend(me, friend);
    fake.setStatus(friend, '{"v":1,"s":"idle"}');
    const nakama = useNakamaState();
    await nakama.refreshFriends();
    const matchId = fake.createMatch(me, { table_code: 'mm', is_public: true }).match_id;
    await joinOnlineMatch({ matchId }, test.router);
    await until('the snapshot', () => useOnlineMatchStore().lastSnapshot !== null);
    const invite = useMatchInvite(() => matchId);
    await until('the friend online', () => invite.invitableFriends.value.length === 1);
    const target = invite.invitableFriends.value[0];
    if (target === undefined) throw new Error('no friend');
    await invite.invite(target);
    await invite.invite(target);
    fake.setRpc('invite_to_match_rpc', () => ({
      results: [{ user_id: friend, status: 'blocked' }],
    }));
    await invite.invite(target);
    // The friend's name is isolated from the sentence around it.
    expect(toasts).toEqual([
      ['success', 'Invitation envoyée à Zoé.'],
      ['error', 'Impossible d’inviter Zoé.'],
    ]);
    expect(invite.sentIds.value).toEqual([friend]);
    expect(fake.notificationsSent.filter((n) => n.uid === friend && n.code === 100)).toHaveLength(
      1,
    );
  });
});

describe('the lobby page', () => {
  let app: ReturnType<typeof mount> | undefined;

  afterEach(() => {
    app?.unmount();
    app = undefined;
  });

  it.each([
    { minutes: 2, choices: ['2', '10', '20', '30'] },
    { minutes: 20, choices: ['10', '20', '30'] },
  ])('shows the $minutes minutes a match plays as its duration', async ({ minutes, choices }) => {
    const store = useOnlineMatchStore();
    const open = fake.createMatch(host, {
      table_code: 'mm',
      is_public: true,
      duration_minutes: minutes,
    });
    const router = createTestRouter(MatchRoom);
    test.router = router;
    installMatchHooks(router);
    await router.push('/');
    app = mount(RouterView, { global: { plugins: [router, i18n] }, attachTo: document.body });
    store.enterMatch(open.match_id);
    await router.push({ name: 'nakama-match', params: { match_id: open.match_id } });
    await until('the settings', () => store.settings.duration_minutes === minutes);
    await nextTick();
    const duration = app
      .findAll('select')
      .find((select) => select.findAll('option').some((o) => o.text() === '10 min'));
    expect(duration?.findAll('option').map((o) => o.attributes('value'))).toEqual(choices);
    expect((duration?.element as HTMLSelectElement).value).toBe(String(minutes));
  });
});
