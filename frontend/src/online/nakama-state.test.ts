// The game-server store with the real client against the loopback fake server.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { setApiKey } from '../api/credentials';
import { reportableState, reportedKeys } from '../lib/crash-reporter';
import type { FakeShim } from '../native/fake-shim';
import { waitUntil } from '../test/wait';
import { decodeMatchData } from './codecs';
import { isFatalUploadError } from './errors';
import { configureNakamaTimings, useNakamaState } from './nakama-state';
import { setOnlineHooks } from './online-hooks';
import { createRamdumpUploadQueue, type RamdumpItem } from './ramdump-upload';
import { startOnlineTest, type OnlineTest } from './test-support';
import { setToastHandler, type ToastKind, type ToastOptions } from './toasts';

const username = 'Élodie Fèvre';
const profileUuid = '0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b';
const apiKey = 'api-key-9f8e7d6c5b4a';

let online: OnlineTest;
let fake: FakeGameServer;
let shim: FakeShim;

// Every line the page sent to the program's log.
const logLines = () => online.logLines();
const logged = (text: string) => logLines().some((line) => line.includes(text));

function requestsTo(method: string, path: string) {
  return fake.requests.filter((r) => r.method === method && r.path === path);
}

const upgrades = () => fake.requests.filter((r) => r.transport === 'ws-upgrade');

function framesIn(kind: string) {
  return fake.frames.filter((f) => f.dir === 'in' && kind in f.message);
}

async function connected() {
  const store = useNakamaState();
  await store.startConnection();
  const me = store.nakamaUserId;
  if (me === null) throw new Error('no user id');
  return { store, me };
}

beforeEach(async () => {
  online = await startOnlineTest({ id: 42, uuid: profileUuid, username });
  fake = online.fake;
  shim = online.shim;
  setApiKey(apiKey);
});

afterEach(async () => {
  setApiKey(null);
  await online.close();
});

describe('connection', () => {
  it('has every key a crash report names, connected or not', async () => {
    const before = Object.keys(useNakamaState().$state);
    const { store } = await connected();
    for (const state of [before, Object.keys(store.$state)]) {
      expect(reportedKeys('nakamaState').filter((key) => !state.includes(key))).toEqual([]);
    }
  });

  it('authenticates with the profile, writes the account once, and reads it again', async () => {
    const { store, me } = await connected();
    expect(store.isConnected).toBe(true);
    const user = fake.users.get(me);
    expect(user?.custom_id).toBe(profileUuid);
    expect(user?.username).toBe(username);
    expect(store.nakamaUser?.user?.display_name).toBe(username);
    expect(store.nakamaUser?.user?.lang_tag).toBe('fr');
    expect(store.nakamaUser?.user?.timezone).toBe(Intl.DateTimeFormat().resolvedOptions().timeZone);
    expect(requestsTo('PUT', '/v2/account')).toHaveLength(1);
    expect(requestsTo('GET', '/v2/account')).toHaveLength(2);
    const auth = requestsTo('POST', '/v2/account/authenticate/custom')[0];
    expect(auth?.headers['authorization']).toBe(
      `Basic ${Buffer.from(`${fake.serverKey}:`).toString('base64')}`,
    );

    // A second connection finds the fields in place and writes nothing.
    await store.startConnection();
    expect(requestsTo('PUT', '/v2/account')).toHaveLength(1);
    const lines = logLines().filter((l) => l.includes('[nakamaState]'));
    const order = [
      'Starting connection to Nakama',
      'Authenticated',
      'Creating Nakama client',
      'Authenticating with Nakama',
      'Updating account',
      'Creating Nakama socket',
      'Connecting to Nakama',
      'Connected to Nakama',
    ];
    const positions = order.map((text) => lines.findIndex((l) => l.endsWith(text)));
    expect(positions.every((p) => p >= 0)).toBe(true);
    expect([...positions].sort((a, b) => a - b)).toEqual(positions);
  });

  it('goes on when the account update fails', async () => {
    fake.failNext('PUT /v2/account', { code: 13, message: 'database down' });
    const { store } = await connected();
    expect(store.isConnected).toBe(true);
    expect(logged('Error updating account (continuing) : database down')).toBe(true);
  });

  it('fails with the server text when the username is taken by another account', async () => {
    fake.addUser({ username, customId: 'someone-else-entirely' });
    const store = useNakamaState();
    await expect(store.startConnection()).rejects.toThrow('Username is already in use.');
    expect(logged('Error authenticating with Nakama : Username is already in use.')).toBe(true);
    expect(store.isConnected).toBe(false);
  });
});

describe('friends and presence', () => {
  it('keeps a friend online through a status change and drops it when it leaves', async () => {
    const friend = fake.addUser({ username: 'Marius' });
    const { store, me } = await connected();
    fake.befriend(me, friend);
    fake.setStatus(friend, '{"v":1,"s":"idle"}');
    await store.refreshFriends();
    expect(store.isFriendOnline(friend)).toBe(true);
    expect(store.friendPresence(friend)?.state).toBe('idle');

    fake.setStatus(friend, '{"v":1,"s":"solo","t":"afm"}');
    expect(await waitUntil(() => store.friendPresence(friend)?.state === 'solo')).toBe(true);
    expect(store.isFriendOnline(friend)).toBe(true);
    expect(store.friendPresence(friend)?.tableCode).toBe('afm');

    // An unknown version reads as the default status, still online.
    fake.setStatus(friend, '{"v":2,"s":"solo"}');
    expect(await waitUntil(() => store.friendPresence(friend)?.state === 'idle')).toBe(true);
    expect(store.isFriendOnline(friend)).toBe(true);

    fake.setStatus(friend, null);
    expect(await waitUntil(() => !store.isFriendOnline(friend))).toBe(true);
    expect(store.friendPresence(friend)).toBeNull();
  });

  it('refreshes the friend list once for a burst of friend notifications', async () => {
    const { me } = await connected();
    const before = requestsTo('GET', '/v2/friend').length;
    for (const code of [-2, -3, -6]) fake.pushNotification(me, { code, subject: 'friends' });
    expect(await waitUntil(() => requestsTo('GET', '/v2/friend').length > before)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(requestsTo('GET', '/v2/friend').length).toBe(before + 1);
  });

  it('follows a new mutual friend and joins its direct channel after an accepted request', async () => {
    const { store, me } = await connected();
    const friend = fake.addUser({ username: 'Noor' });
    fake.befriend(me, friend);
    fake.setStatus(friend, '{"v":1,"s":"lobby","m":"m1"}');
    fake.pushNotification(me, { code: -3 });
    expect(await waitUntil(() => store.friendPresence(friend)?.state === 'lobby')).toBe(true);
    expect(await waitUntil(() => store.dmChannelIdByPeerUserId[friend] !== undefined)).toBe(true);
    expect(framesIn('status_follow').at(-1)?.message).toMatchObject({
      status_follow: { user_ids: [friend] },
    });
  });

  it('shows a match invitation with a join action and ignores one without a match', async () => {
    const toasts: { kind: ToastKind; text: string; options: ToastOptions }[] = [];
    setToastHandler((kind, text, options) => toasts.push({ kind, text, options }));
    const accepted: string[] = [];
    setOnlineHooks({
      acceptMatchInvite: (id) => {
        accepted.push(id);
        return Promise.resolve();
      },
    });
    const { me } = await connected();
    fake.pushNotification(me, { code: 100, content: { inviter_username: 'Zoé' } });
    fake.pushNotification(me, {
      code: 100,
      content: { match_id: 'm-1.nakama', inviter_username: 'Zoé' },
    });
    expect(await waitUntil(() => toasts.length === 1)).toBe(true);
    // The name is isolated from the sentence around it.
    expect(toasts[0]).toMatchObject({
      kind: 'info',
      text: 'Zoé vous invite à un match',
    });
    expect(toasts[0]?.options.action?.label).toBe('Rejoindre');
    toasts[0]?.options.action?.onClick();
    expect(accepted).toEqual(['m-1.nakama']);
  });

  it('leaves out a notification whose content is not JSON, logged, and shows the next one', async () => {
    const toasts: string[] = [];
    setToastHandler((_kind, text) => toasts.push(text));
    const { me } = await connected();
    fake.pushNotification(me, { code: 100, rawContent: '{"match_id": "m-0.nakama",' });
    fake.pushNotification(me, {
      code: 100,
      content: { match_id: 'm-1.nakama', inviter_username: 'Zoé' },
    });
    expect(await waitUntil(() => toasts.length === 1)).toBe(true);
    expect(toasts).toEqual(['Zoé vous invite à un match']);
    expect(logged('A notification left out')).toBe(true);
  });

  it('searches by exact name and friends of friends, the exact match first', async () => {
    const { store, me } = await connected();
    const friend = fake.addUser({ username: 'Marius' });
    const fof = fake.addUser({ username: 'Alberte' });
    const other = fake.addUser({ username: 'Albert' });
    fake.befriend(me, friend);
    fake.befriend(friend, fof);
    fake.befriend(friend, other);
    await store.refreshFriends();
    const before = fake.requests.length;
    await store.searchUsersForFriend('ab');
    expect(fake.requests.length).toBe(before);
    expect(store.friendUserSearchResults).toEqual([]);

    await store.searchUsersForFriend(' albert ');
    expect(store.friendUserSearchResults.map((u) => u.username)).toEqual(['Albert', 'Alberte']);
  });

  it('reads a direct chat’s latest messages, shown oldest to newest', async () => {
    const { store, me } = await connected();
    const friend = fake.addUser({ username: 'Noor' });
    const channel = fake.joinDmAs(me, friend);
    for (const n of [1, 2, 3, 4, 5]) {
      fake.postMessage(channel, n % 2 === 0 ? me : friend, { text: `m${String(n)}` });
      await new Promise((resolve) => setTimeout(resolve, 2));
    }
    const messages = await store.fetchDmChannelMessages(channel, 3);
    expect(messages.map((m) => m.text)).toEqual(['m3', 'm4', 'm5']);
    expect(messages.map((m) => m.isSelf)).toEqual([false, true, false]);
  });

  it('reads the other messages of a history that holds one that is not JSON', async () => {
    const { store, me } = await connected();
    const friend = fake.addUser({ username: 'Noor' });
    const channel = fake.joinDmAs(me, friend);
    fake.postMessage(channel, friend, { text: 'avant' });
    fake.postMessage(channel, friend, '{"text": "coupé');
    fake.postMessage(channel, me, { text: 'après' });
    const messages = await store.fetchDmChannelMessages(channel);
    expect(messages.map((m) => m.text).sort()).toEqual(['après', 'avant']);
    expect(logged(`A message of channel ${channel} left out`)).toBe(true);
  });

  it('leaves out a live chat message that is not JSON and routes the next one', async () => {
    const direct: string[] = [];
    setOnlineHooks({ onDirectMessage: (_channel, message) => direct.push(message.text) });
    const { store } = await connected();
    const friend = fake.addUser({ username: 'Noor' });
    const channel = await store.ensureDmChannel(friend);
    fake.postMessage(channel, friend, 'pas du JSON');
    fake.postMessage(channel, friend, { text: 'salut' });
    expect(await waitUntil(() => direct.length === 1)).toBe(true);
    expect(direct).toEqual(['salut']);
    expect(logged('A chat message left out')).toBe(true);
  });

  it('routes a sent direct message back to the chat dock and room messages to the room', async () => {
    const direct: string[] = [];
    const room: string[] = [];
    let roomChannel: string | null = null;
    setOnlineHooks({
      onDirectMessage: (_channel, message) => direct.push(message.text),
      onMatchRoomMessage: (message) => room.push(message.text),
      matchRoomChannelId: () => roomChannel,
    });
    const { store } = await connected();
    const friend = fake.addUser({ username: 'Noor' });
    const dm = await store.ensureDmChannel(friend);
    expect(await store.ensureDmChannel(friend)).toBe(dm);
    await store.sendDmChatMessage(dm, 'salut');
    const joined = await store.joinMatchRoomChannel('m-9.nakama');
    roomChannel = joined.id;
    await store.sendChannelMessage(joined.id, 'gg');
    expect(await waitUntil(() => direct.length === 1 && room.length === 1)).toBe(true);
    expect(direct).toEqual(['salut']);
    expect(room).toEqual(['gg']);
  });

  it('publishes a status only when its text changes', async () => {
    const { store } = await connected();
    const status = { version: 1, state: 'solo', tableCode: 'afm' } as const;
    expect(await store.publishPresenceIfChanged(status)).toBe(true);
    expect(await store.publishPresenceIfChanged({ ...status })).toBe(false);
    expect(framesIn('status_update').map((f) => f.message['status_update'])).toEqual([
      { status: '{"v":1,"s":"solo","t":"afm"}' },
    ]);
  });
});

describe('friend changes', () => {
  it('sees a request, accepts it, and removes the friend again', async () => {
    const { store, me } = await connected();
    const other = fake.addUser({ username: 'Noor' });
    fake.requestFriend(other, me);
    expect(await waitUntil(() => store.friends.some((f) => f.user?.id === other))).toBe(true);
    expect(store.friends[0]?.state).toBe(2);

    await store.acceptFriendRequest(other);
    expect(store.friends[0]?.state ?? 0).toBe(0);
    expect(fake.notificationsSent.filter((n) => n.uid === other).map((n) => n.code)).toEqual([-3]);

    await store.declineOrCancelFriend(other);
    expect(store.friends).toEqual([]);
  });

  it('sends a request by trimmed name and shows the server text on a failure', async () => {
    const { store, me } = await connected();
    const other = fake.addUser({ username: 'Noor' });
    await store.addFriendByUsername('  Noor ');
    expect(store.friends.map((f) => [f.user?.id, f.state])).toEqual([[other, 1]]);
    expect(fake.notificationsSent.at(-1)).toMatchObject({ uid: other, code: -2, sender_id: me });
    await store.addFriendByUsername('   ');
    await expect(store.addFriendByUsername('nobody')).rejects.toThrow(
      'No valid ID or username was provided.',
    );
    const dialog = shim.calls.filter((c) => c.cmd === 'plugin:dialog|message').at(-1);
    expect(dialog?.args?.['message']).toBe('No valid ID or username was provided.');
  });
});

describe('match membership', () => {
  it('hands the match data to the match store, an empty payload as null', async () => {
    const received: { matchId: string; opCode: number; data: Uint8Array | null }[] = [];
    setOnlineHooks({
      dispatchMatchData: (matchId, opCode, data) => received.push({ matchId, opCode, data }),
    });
    const { store, me } = await connected();
    const { match_id: matchId } = fake.createMatch(me, { is_public: true, table_code: 'afm' });
    await store.joinMatch(matchId);
    expect(await waitUntil(() => received.length === 1)).toBe(true);
    expect(received[0]?.opCode).toBe(1);
    expect(decodeMatchData(received[0]?.data)).toMatchObject({
      phase: 'LOBBY',
      settings: { table_code: 'afm', table_name: 'Attack From Mars' },
      players: [{ user_id: me, username }],
    });
    fake.pushMatchData(matchId, 21, null);
    expect(await waitUntil(() => received.length === 2)).toBe(true);
    expect(received[1]).toEqual({ matchId, opCode: 21, data: null });
  });

  it('sends op codes as text with an empty payload for no data', async () => {
    const { store, me } = await connected();
    const { match_id: matchId } = fake.createMatch(me, { is_public: true });
    await store.joinMatch(matchId);
    await store.sendMatchOp(matchId, 1, {});
    await store.sendMatchOp(matchId, 22, { seen: true });
    expect(await waitUntil(() => fake.matchDataSent.length === 2)).toBe(true);
    expect(fake.matchDataSent.map((m) => [m.op_code, m.data])).toEqual([
      ['1', ''],
      ['22', Buffer.from('{"seen":true}').toString('base64')],
    ]);
    await store.leaveMatch(matchId);
    expect(store.activeMatchId).toBeNull();
    expect(logged(`Left match ${matchId}`)).toBe(true);
  });

  it('invites friends to a match, who get the invitation notification', async () => {
    const { store, me } = await connected();
    const friend = fake.addUser({ username: 'Noor' });
    const { match_id: matchId } = fake.createMatch(me, { is_public: false });
    await store.joinMatch(matchId);
    expect(await store.inviteToMatch(matchId, [friend, me])).toEqual([
      { user_id: friend, status: 'sent' },
      { user_id: me, status: 'already_in_match' },
    ]);
    expect(await store.inviteToMatch(matchId, [friend])).toEqual([
      { user_id: friend, status: 'already_invited' },
    ]);
    const sent = fake.notificationsSent.filter((n) => n.uid === friend);
    expect(sent.map((n) => [n.code, JSON.parse(String(n.content)) as unknown])).toEqual([
      [100, { match_id: matchId, inviter_username: username }],
    ]);
    expect((await store.getUsersByIds([friend]))?.map((u) => u.username)).toEqual(['Noor']);
    expect(await store.getUsersByIds([])).toEqual([]);
    const listed = await store.listPublicMatches();
    expect(listed['matches']).toEqual([]);
  });

  it('reads the socket RPCs and reports their errors with the server text', async () => {
    const { store } = await connected();
    expect(await store.listTables()).toEqual([
      { code: 'afm', name: 'Attack From Mars' },
      { code: 'mm', name: 'Medieval Madness' },
    ]);
    await expect(store.resolveMatchCode('NOPE')).rejects.toMatchObject({
      message: 'invalid code',
      code: 7,
    });
    expect(logged('RPC resolve_match_code_rpc failed: invalid code')).toBe(true);
  });
});

describe('without a connection', () => {
  it('refuses or answers empty, as each operation says', async () => {
    const store = useNakamaState();
    await expect(store.startSoloGame('afm_113b')).rejects.toThrow('Not connected to Nakama');
    await expect(store.addFriendByUserId('x')).rejects.toThrow('Not connected to Nakama');
    await expect(store.sendChannelMessage('c', 'x')).rejects.toThrow(
      'Non connecté au serveur de jeu.',
    );
    await expect(store.listTables()).rejects.toThrow('Not connected to Nakama');
    expect(await store.fetchDmChannelMessages('c')).toEqual([]);
    expect(await store.getUsersByIds(['x'])).toBeNull();
    expect(await store.getTopLeaderboardRecords('afm')).toEqual([]);
    const notices = shim.calls.filter((c) => c.cmd === 'plugin:dialog|message');
    expect(notices.map((c) => c.args?.['message'])).toEqual([
      'Non connecté au serveur de jeu.',
      'Non connecté au serveur de jeu.',
    ]);
  });
});

describe('reconnection', () => {
  it('reconnects after a dropped socket, waiting before the first attempt', async () => {
    const { store, me } = await connected();
    const droppedAt = Date.now();
    fake.dropSocket(me);
    expect(await waitUntil(() => !store.isConnected)).toBe(true);
    expect(await waitUntil(() => store.isConnected)).toBe(true);
    expect(upgrades()).toHaveLength(2);
    expect(Date.now() - droppedAt).toBeGreaterThanOrEqual(15);
    expect(logged('Nakama socket disconnected')).toBe(true);
    expect(logged('Nakama socket reconnected')).toBe(true);
    expect(fake.connectedSockets(me)).toBe(1);
  });

  it('reconnects when the server stops answering pings', async () => {
    configureNakamaTimings({ heartbeatMs: 150 });
    const { store, me } = await connected();
    fake.stopPongs();
    expect(await waitUntil(() => !store.isConnected)).toBe(true);
    fake.stopPongs(false);
    expect(await waitUntil(() => store.isConnected)).toBe(true);
    expect(upgrades()).toHaveLength(2);
    expect(await waitUntil(() => fake.connectedSockets(me) === 1)).toBe(true);
  });

  it('refreshes an expired session before the socket connects again', async () => {
    // Tokens of 400 s, inside a refresh margin of 500 s: due for a refresh from the start.
    fake.setTokenLifetime(400);
    configureNakamaTimings({ sessionRefreshMarginSec: 500 });
    const { store, me } = await connected();
    expect(requestsTo('POST', '/v2/account/session/refresh')).toHaveLength(0);
    // The server no longer takes the first token.
    fake.expireSessions();
    fake.dropSocket(me);
    expect(await waitUntil(() => !store.isConnected)).toBe(true);
    expect(await waitUntil(() => store.isConnected)).toBe(true);
    const refresh = requestsTo('POST', '/v2/account/session/refresh');
    expect(refresh).toHaveLength(1);
    expect(upgrades()).toHaveLength(2);
    expect(upgrades().at(-1)?.at ?? 0).toBeGreaterThanOrEqual(refresh[0]?.at ?? Infinity);
  });

  it('rejoins the active match with its join code, at once', async () => {
    const host = fake.addUser({ username: 'Hôte' });
    const { match_id: matchId, join_code: joinCode } = fake.createMatch(host, { is_public: false });
    const { store, me } = await connected();
    await store.joinMatch(matchId, { joinCode: ` ${joinCode} ` });
    fake.dropSocket(me);
    expect(await waitUntil(() => logged(`Reconnected and rejoined match ${matchId}`))).toBe(true);
    const joins = framesIn('match_join').map((f) => f.message['match_join']);
    expect(joins).toEqual([
      { match_id: matchId, metadata: { join_code: joinCode } },
      { match_id: matchId, metadata: { join_code: joinCode } },
    ]);
    expect(store.isConnected).toBe(true);
  });

  it('closes the socket of a failed rejoin, so that handlers are never doubled', async () => {
    const host = fake.addUser({ username: 'Hôte' });
    const { match_id: matchId, join_code: joinCode } = fake.createMatch(host, { is_public: true });
    const { store, me } = await connected();
    await store.joinMatch(matchId, { joinCode });
    fake.failNext('match_join', { code: 5, message: 'Match join rejected' });
    fake.dropSocket(me);
    expect(await waitUntil(() => logged(`Reconnected and rejoined match ${matchId}`))).toBe(true);
    expect(logged('Match reconnect attempt 1 failed: Match join rejected')).toBe(true);
    expect(await waitUntil(() => fake.connectedSockets(me) === 1)).toBe(true);
    // The reconnection's own friend refresh ends first.
    expect(await waitUntil(() => !store.friendsLoading)).toBe(true);
    const before = requestsTo('GET', '/v2/friend').length;
    fake.pushNotification(me, { code: -2 });
    expect(await waitUntil(() => requestsTo('GET', '/v2/friend').length > before)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 150));
    expect(requestsTo('GET', '/v2/friend').length).toBe(before + 1);
  });

  it('leaves a match while the socket is gone, so the next connection does not rejoin it', async () => {
    const host = fake.addUser({ username: 'Hôte' });
    const { match_id: matchId } = fake.createMatch(host, { is_public: true });
    const { store } = await connected();
    await store.joinMatch(matchId);
    // A new connection whose sign-in fails leaves the store without a socket.
    fake.failNext('/v2/account/authenticate/custom', { status: 503, message: 'unavailable' });
    await expect(store.startConnection()).rejects.toThrow();
    expect(store.isConnected).toBe(false);
    await store.leaveMatch(matchId);
    expect(store.activeMatchId).toBeNull();
    expect(logged(`Left match ${matchId}`)).toBe(true);
    await store.startConnection();
    expect(store.isConnected).toBe(true);
    expect(framesIn('match_join')).toHaveLength(1);
    expect(store.activeMatchId).toBeNull();
  });

  it('leaves a refused join without an active match', async () => {
    const host = fake.addUser({ username: 'Hôte' });
    const { match_id: matchId } = fake.createMatch(host, { is_public: false });
    const { store } = await connected();
    await expect(store.joinMatch(matchId, { joinCode: 'WRONG' })).rejects.toThrow(
      'Match join rejected',
    );
    expect(store.activeMatchId).toBeNull();
  });

  it('opens nothing for a match reconnection whose connection is closed meanwhile', async () => {
    // Each socket needs a fresh session first: the refresh is where the loop waits.
    fake.setTokenLifetime(400);
    configureNakamaTimings({ sessionRefreshMarginSec: 500 });
    const host = fake.addUser({ username: 'Hôte' });
    const { match_id: matchId } = fake.createMatch(host, { is_public: true });
    const { store, me } = await connected();
    await store.joinMatch(matchId);
    const sockets = upgrades().length;
    fake.failNext('/v2/account/session/refresh', { delayMs: 300 });
    fake.dropSocket(me);
    const refreshes = () => requestsTo('POST', '/v2/account/session/refresh').length;
    expect(await waitUntil(() => refreshes() === 1)).toBe(true);
    // As at a sign-out: the handler goes and closes the connection.
    store.closeConnection();
    const dropped = `Reconnection to match ${matchId} dropped`;
    const rejoined = `Reconnected and rejoined match ${matchId}`;
    expect(await waitUntil(() => logged(dropped) || logged(rejoined))).toBe(true);
    expect(logged(rejoined)).toBe(false);
    expect(upgrades()).toHaveLength(sockets);
    expect(fake.connectedSockets(me)).toBe(0);
    expect(store.isConnected).toBe(false);
  });

  it('still reconnects after a fresh connection made while a loop waited', async () => {
    configureNakamaTimings({ generalBaseMs: 200, generalMaxMs: 200 });
    const { store, me } = await connected();
    fake.dropSocket(me);
    expect(await waitUntil(() => store.reconnecting)).toBe(true);
    await store.startConnection();
    fake.dropSocket(me);
    expect(await waitUntil(() => !store.isConnected)).toBe(true);
    expect(await waitUntil(() => store.isConnected)).toBe(true);
    expect(await waitUntil(() => fake.connectedSockets(me) === 1)).toBe(true);
  });

  it('hands over to the endless retry once the loop gives up', async () => {
    configureNakamaTimings({ generalAttempts: 2 });
    const { store, me } = await connected();
    let lost = 0;
    store.onConnectionLost(() => (lost += 1));
    fake.refuseConnections(10);
    fake.dropSocket(me);
    expect(await waitUntil(() => lost === 1)).toBe(true);
    expect(logged('Socket reconnect attempt 2 failed')).toBe(true);
    expect(logged('Giving up reconnecting the Nakama socket')).toBe(true);
    expect(store.reconnecting).toBe(false);
  });
});

describe('score sessions', () => {
  // Four bytes of score, then filler, as the emulator's RAM would carry it.
  const dumpOf = (score: number) => {
    const bytes = Buffer.alloc(2048, 0xab);
    bytes.writeUInt32BE(score, 0);
    return bytes.toString('base64');
  };

  function soloQueue(store: ReturnType<typeof useNakamaState>, failures: unknown[] = []) {
    const retries: number[] = [];
    let drops = 0;
    const queue = createRamdumpUploadQueue({
      retryBaseMs: 10,
      canAccept: () => store.soloScoreToken !== null,
      canProcess: () => store.soloScoreToken !== null,
      currentEpoch: () => store.ramdumpEpoch,
      upload: (item: RamdumpItem) =>
        store.sendSoloScore(item.dump, {
          seq: item.seq,
          ...(item.signature ? { signature: item.signature } : {}),
        }),
      onRetry: (attempt) => retries.push(attempt),
      onDrop: () => (drops += 1),
      onUploadFailed: (error) => failures.push(error),
    });
    return { queue, retries, drops: () => drops };
  }

  it('uploads the snapshots in order and closes, with no secret in any log line', async () => {
    const { store, me } = await connected();
    await store.startSoloGame('afm_113b');
    const nonceCall = shim.calls.find((c) => c.cmd === 'set_ramdump_session');
    const session = Array.from(fake.scoreSessions.values())[0];
    expect(nonceCall?.args).toEqual({ nonce: session?.nonce });
    expect(store.ramdumpEpoch).toBe(7);
    expect(store.currentSoloSequence).toBe(1);
    const overlayIds = () =>
      shim.calls.filter((c) => c.cmd === 'set_overlay_session_id').map((c) => c.args?.['id']);
    expect(await waitUntil(() => overlayIds().length === 1)).toBe(true);
    expect(overlayIds()).toEqual([session?.id]);

    const { queue } = soloQueue(store);
    const signature = { kid: 3, ms: 1234, mac: 'ab'.repeat(32) };
    for (const [seq, score] of [
      [1, 1000],
      [2, 250_000],
      [3, 1_234_567],
    ] as const) {
      queue.enqueue({ dump: dumpOf(score), seq, epoch: 7, ...(seq === 2 ? { signature } : {}) });
    }
    // A snapshot of another session's epoch is refused.
    expect(queue.enqueue({ dump: dumpOf(9), seq: 4, epoch: 6 })).toBe(false);
    await queue.waitForIdle();
    expect(store.currentSoloSequence).toBe(4);
    const midGame = JSON.stringify(reportableState('nakamaState', store.$state));
    const submits = requestsTo('POST', '/v2/rpc/submit_solo_score_rpc').map(
      (r) => JSON.parse(JSON.parse(r.body) as string) as Record<string, unknown>,
    );
    expect(submits.map((s) => s['seq'])).toEqual([1, 2, 3]);
    expect(submits.map((s) => 'signature' in s)).toEqual([false, true, false]);
    const records = await store.getTopLeaderboardRecords('afm', 3);
    expect(records).toMatchObject([{ owner_id: me, score: 1_234_567, rank: 1 }]);

    await store.endSoloGame();
    expect(session?.closed).toBe(true);
    store.resetSoloState();
    expect(await waitUntil(() => overlayIds().length === 2)).toBe(true);
    expect(overlayIds()[1]).toBeNull();
    // The closed session's late answer is a grace retry: no score, token kept.

    const secrets = [apiKey, session?.nonce ?? 'nonce', ...tokensSeen()];
    for (const line of logLines()) {
      for (const secret of secrets) expect(line).not.toContain(secret);
    }
    // The state a crash report attaches holds none either.
    for (const reported of [
      midGame,
      JSON.stringify(reportableState('nakamaState', store.$state)),
    ]) {
      for (const secret of secrets) expect(reported).not.toContain(secret);
    }
    expect(logged('submit_solo_score_rpc OK seq=3')).toBe(true);
    expect(logged('Setting solo score token (signed dumps: yes)')).toBe(true);
  });

  // Every upload token and session token the fake handed out.
  function tokensSeen(): string[] {
    const found: string[] = [];
    for (const request of fake.requests) {
      const bearer = /^Bearer (.+)$/.exec(String(request.headers['authorization'] ?? ''));
      if (bearer?.[1]) found.push(bearer[1]);
    }
    for (const session of fake.scoreSessions.values()) found.push(session.token);
    for (const frame of fake.frames) {
      const rpc = frame.message['rpc'] as { payload?: string } | undefined;
      if (rpc?.payload?.includes('upload_token')) found.push(rpc.payload);
    }
    for (const request of requestsTo('POST', '/v2/rpc/submit_solo_score_rpc')) {
      const body = JSON.parse(JSON.parse(request.body) as string) as { upload_token: string };
      found.push(body.upload_token);
    }
    return found;
  }

  it('keeps the sequence on an older seq and moves it on a current one', async () => {
    const { store } = await connected();
    await store.startSoloGame('afm_113b');
    await store.sendSoloScore(dumpOf(10), { seq: 7 });
    expect(store.currentSoloSequence).toBe(8);
    await store.sendSoloScore(dumpOf(11), { seq: 9 });
    fake.setRpc('submit_solo_score_rpc', () => ({ upload_token: 'next', score: 5 }));
    store.currentSoloSequence = 12;
    expect(await store.sendSoloScore(dumpOf(12), { seq: 5 })).toBe(5);
    expect(store.currentSoloSequence).toBe(12);
  });

  it('retries a passing failure with the same token, then succeeds', async () => {
    const { store } = await connected();
    await store.startSoloGame('afm_113b');
    fake.failNext('submit_solo_score_rpc', { code: 14, message: 'service unavailable' }, 2);
    const failures: unknown[] = [];
    const { queue, retries } = soloQueue(store, failures);
    queue.enqueue({ dump: dumpOf(500), seq: 1, epoch: 7 });
    await queue.waitForIdle();
    expect(retries).toEqual([1, 2]);
    expect(failures).toEqual([]);
    const tokens = requestsTo('POST', '/v2/rpc/submit_solo_score_rpc').map(
      (r) => (JSON.parse(JSON.parse(r.body) as string) as { upload_token: string }).upload_token,
    );
    expect(new Set(tokens).size).toBe(1);
    expect(store.currentSoloSequence).toBe(2);
  });

  it('retries a submission whose answer was lost and gets the same answer again', async () => {
    configureNakamaTimings({ httpTimeoutMs: 300 });
    const { store, me } = await connected();
    await store.startSoloGame('afm_113b');
    fake.failNext('submit_solo_score_rpc', { loseAnswer: true });
    const failures: unknown[] = [];
    const { queue, retries } = soloQueue(store, failures);
    queue.enqueue({ dump: dumpOf(4321), seq: 1, epoch: 7 });
    await queue.waitForIdle();
    expect(retries).toEqual([1]);
    expect(failures).toEqual([]);
    expect(store.currentSoloSequence).toBe(2);
    const session = Array.from(fake.scoreSessions.values())[0];
    expect(session?.submissions).toBe(1);
    expect(store.soloScoreToken).toBe(session?.token);
    expect(await store.getTopLeaderboardRecords('afm')).toMatchObject([
      { owner_id: me, score: 4321 },
    ]);
    expect(logged('RPC submit_solo_score_rpc failed')).toBe(false);
  });

  it('stops at once on a fatal answer and goes on with the next snapshot', async () => {
    const { store } = await connected();
    await store.startSoloGame('afm_113b');
    const failures: unknown[] = [];
    const { queue, retries } = soloQueue(store, failures);
    queue.enqueue({ dump: dumpOf(1), seq: 1, epoch: 7 });
    queue.enqueue({ dump: dumpOf(2), seq: 1, epoch: 7 });
    await queue.waitForIdle();
    expect(retries).toEqual([]);
    expect(failures).toHaveLength(1);
    expect(isFatalUploadError(failures[0])).toBe(true);
    expect((failures[0] as Error).message).toContain('out-of-order');
  });

  it('keeps only the latest snapshot when the queue is full', async () => {
    const { store } = await connected();
    await store.startSoloGame('afm_113b');
    let open = false;
    let drops = 0;
    const fullQueue = createRamdumpUploadQueue({
      canAccept: () => true,
      canProcess: () => open,
      currentEpoch: () => store.ramdumpEpoch,
      upload: (item) => store.sendSoloScore(item.dump, { seq: item.seq }),
      onDrop: () => (drops += 1),
    });
    for (let seq = 1; seq <= 24; seq += 1) fullQueue.enqueue({ dump: dumpOf(seq), seq, epoch: 7 });
    expect(fullQueue.queue.value).toHaveLength(24);
    fullQueue.enqueue({ dump: dumpOf(25), seq: 25, epoch: 7 });
    expect(fullQueue.queue.value.map((i) => i.seq)).toEqual([25]);
    expect(drops).toBe(1);
    open = true;
    fullQueue.kick();
    await fullQueue.waitForIdle();
    expect(requestsTo('POST', '/v2/rpc/submit_solo_score_rpc')).toHaveLength(1);
    expect(store.currentSoloSequence).toBe(26);
  });

  it('answers a submission after the end as a grace retry, keeping the token', async () => {
    const { store } = await connected();
    await store.startSoloGame('afm_113b');
    const token = store.soloScoreToken;
    await store.endSoloGame();
    expect(await store.sendSoloScore(dumpOf(1))).toBeNull();
    expect(store.soloScoreToken).toBe(token);
    expect(logged('submit_solo_score_rpc grace_retry seq=1 (session already closed)')).toBe(true);
  });

  const tournamentCases = [
    { error: 'player not registered', key: 'Vous n’êtes pas inscrit' },
    { error: 'outside play window', key: 'Ce tournoi est terminé.' },
    { error: 'game_code mismatch', key: 'Cette table ne fait pas partie du tournoi.' },
    { error: 'boom', key: 'Impossible de démarrer la partie de tournoi.' },
  ];
  for (const { error, key } of tournamentCases) {
    it(`shows the tournament notice for "${error}"`, async () => {
      const { store } = await connected();
      fake.failNext('start_solo_game_rpc', { code: 3, message: error });
      await expect(
        store.startSoloGame('afm_113b', { mode: 'tournament', tournamentId: 't-1' }),
      ).rejects.toThrow(error);
      expect(store.activeTournamentId).toBeNull();
      const dialog = shim.calls.find((c) => c.cmd === 'plugin:dialog|message');
      expect(String(dialog?.args?.['message'])).toContain(key);
      expect(logged(`start_solo_game_rpc threw: ${error}`)).toBe(true);
    });
  }

  it('tells of a lost connection once per game, not at every snapshot', async () => {
    const { store } = await connected();
    await store.startSoloGame('afm_113b');
    fake.failNext('/v2/account/authenticate/custom', { status: 503, message: 'unavailable' });
    await expect(store.startConnection()).rejects.toThrow();
    const notices = () =>
      shim.calls.filter((c) => c.cmd === 'plugin:dialog|message').map((c) => c.args?.['message']);
    for (const seq of [1, 2, 3]) {
      await expect(store.sendSoloScore(dumpOf(seq), { seq })).rejects.toThrow(
        'Not connected to Nakama',
      );
    }
    expect(notices()).toEqual(['Non connecté au serveur de jeu.']);
    // The next game tells again.
    store.resetSoloState();
    await expect(store.sendSoloScore(dumpOf(4), { seq: 1 })).rejects.toThrow(
      'Not connected to Nakama',
    );
    expect(notices()).toHaveLength(2);
  });

  type Store = ReturnType<typeof useNakamaState>;
  const lateAnswerCases = [
    {
      kind: 'solo',
      rpc: 'submit_solo_score_rpc',
      open: (store: Store) => store.startSoloGame('afm_113b'),
      send: (store: Store) => store.sendSoloScore(dumpOf(5), { seq: 1 }),
      reset: (store: Store) => {
        store.resetSoloState();
      },
      token: (store: Store) => store.soloScoreToken,
      sequence: (store: Store) => store.currentSoloSequence,
    },
    {
      kind: 'match',
      rpc: 'submit_match_score_rpc',
      open: (store: Store) => store.startMatchGame(String(store.activeMatchId), 'afm_113b'),
      send: (store: Store) => store.sendMatchScore(dumpOf(5), { seq: 1 }),
      reset: (store: Store) => {
        store.resetMatchScoreState();
      },
      token: (store: Store) => store.matchScoreToken,
      sequence: (store: Store) => store.currentMatchSequence,
    },
  ];
  for (const c of lateAnswerCases) {
    it(`drops a ${c.kind} upload answer that comes back after its session was reset`, async () => {
      const { store, me } = await connected();
      const { match_id: matchId } = fake.createMatch(me, { is_public: true });
      await store.joinMatch(matchId);
      await c.open(store);
      fake.failNext(c.rpc, { delayMs: 300 });
      const sending = c.send(store);
      expect(await waitUntil(() => requestsTo('POST', `/v2/rpc/${c.rpc}`).length === 1)).toBe(true);
      c.reset(store);
      expect(c.token(store)).toBeNull();
      await sending;
      expect(c.token(store)).toBeNull();
      expect(c.sequence(store)).toBe(0);
      // A session opened meanwhile keeps its own token too.
      await c.open(store);
      const fresh = c.token(store);
      fake.failNext(c.rpc, { delayMs: 300 });
      const again = c.send(store);
      expect(await waitUntil(() => requestsTo('POST', `/v2/rpc/${c.rpc}`).length === 2)).toBe(true);
      c.reset(store);
      await c.open(store);
      const newest = c.token(store);
      await again;
      expect(newest).not.toBe(fresh);
      expect(c.token(store)).toBe(newest);
      expect(c.sequence(store)).toBe(1);
    });
  }

  it('opens a match score session and submits with the match id', async () => {
    const { store, me } = await connected();
    const { match_id: matchId, join_code: joinCode } = fake.createMatch(me, { is_public: true });
    await store.joinMatch(matchId, { joinCode });
    fake.setSignedSessions(false);
    online.native.epoch = 9;
    await store.startMatchGame(matchId, 'afm_113b');
    expect(shim.calls.find((c) => c.cmd === 'set_ramdump_session')?.args).toEqual({ nonce: null });
    expect(store.ramdumpEpoch).toBe(9);
    await store.sendMatchScore(dumpOf(77), { seq: 1 });
    await store.endMatchGame(matchId);
    expect(store.matchSessionId).toBeNull();
    // The score reset leaves the membership to the join and the leave.
    expect(store.activeMatchId).toBe(matchId);
    const submit = requestsTo('POST', '/v2/rpc/submit_match_score_rpc')[0];
    expect(JSON.parse(JSON.parse(submit?.body ?? '""') as string)).toMatchObject({
      match_id: matchId,
      seq: 1,
    });
  });
});
