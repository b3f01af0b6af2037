// The page's one owner of the game-server client, its session and its realtime socket:
// connection and reconnection, friends and their presence, chat channels, match
// membership, RPCs, score sessions and leaderboard reads.
import { Client, type Session, type Socket } from '@heroiclabs/nakama-js';
import { defineStore } from 'pinia';
import { computed, reactive, ref, shallowRef, watch } from 'vue';
import { fetchAccount } from '../api/account';
import { currentLocaleCode, t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import { useAppLogs } from '../app-state/app-logs';
import { useAppState, type UserProfile } from '../app-state/app-state';
import { accountDiffers, systemLocaleFacts, wantedAccountFields } from './account-fields';
import {
  decodeRpcAnswer,
  defaultPresenceStatus,
  encodeMatchData,
  parsePresence,
  serializePresence,
  type PresenceStatus,
} from './codecs';
import { gameServerConnection } from './connection-settings';
import { GameServerError, normalizeGameServerError } from './errors';
import { normalizeChatMessage, chatTimeValue, type ChatMessage } from './nakama-chat';
import { onlineHooks } from './online-hooks';
import { isolated } from '../lib/bidi';
import { toast } from './toasts';
import { createScoreSessions } from './score-sessions';
import { createLeaderboardReads } from './leaderboard-reads';

type Account = Awaited<ReturnType<Client['getAccount']>>;
type Friend = NonNullable<Awaited<ReturnType<Client['listFriends']>>['friends']>[number];
type User = NonNullable<Awaited<ReturnType<Client['getUsers']>>['users']>[number];
type Notification = Parameters<Socket['onnotification']>[0];
type StatusEvent = Parameters<Socket['onstatuspresence']>[0];
type ChannelMessageEvent = Parameters<Socket['onchannelmessage']>[0];
type Presence = StatusEvent['joins'][number];

export type { Account, Friend, User };

// Waits and limits of the connection; tests shorten them.
export const nakamaTimings = {
  generalBaseMs: 1000,
  generalMaxMs: 30_000,
  generalAttempts: 10,
  matchBaseMs: 1000,
  matchAttempts: 5,
  friendRefreshDebounceMs: 400,
  // null keeps the client's own heartbeat (a ping every 10 s, 10 s for the pong).
  heartbeatMs: null as number | null,
  // The client's time limit of one HTTP call.
  httpTimeoutMs: 7000,
  // A session expiring within this margin is refreshed before a socket connects.
  sessionRefreshMarginSec: 300,
};

const defaultTimings = { ...nakamaTimings };

export function configureNakamaTimings(part: Partial<typeof nakamaTimings>): void {
  Object.assign(nakamaTimings, part);
}

export function resetNakamaTimings(): void {
  Object.assign(nakamaTimings, defaultTimings);
}

export const friendChangeCodes = new Set([-2, -3, -6]);
export const matchInviteCode = 100;
const friendsPageSize = 100;
const minimumSearchLength = 3;
const matchRoomChannelType = 1;
const directChannelType = 2;

// The profile comes from the web API, which is outside input.
function hasProfileId(profile: UserProfile | null): profile is UserProfile {
  const id = (profile as { id?: unknown } | null)?.id;
  return id !== undefined && id !== null;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export const useNakamaState = defineStore('nakamaState', () => {
  const appLogs = useAppLogs();
  const appState = useAppState();
  const log = (message: string): void => {
    appLogs.log('nakamaState', message);
  };

  const connected = ref(false);
  const isConnected = computed(() => connected.value);
  const nakamaUser = ref<Account | null>(null);
  // Kept out of the store's state, so that crash reports never carry the session or the
  // socket (whose address holds the session token).
  const client = shallowRef<Client | null>(null);
  const session = shallowRef<Session | null>(null);
  const socket = shallowRef<Socket | null>(null);
  const reconnecting = ref(false);
  // Counts the sockets made current, so that a channel joined on an older one is known.
  const socketGeneration = ref(0);
  const nakamaUserId = computed(() => session.value?.user_id ?? null);
  const userProfile = computed(() => appState.userProfile);

  const friends = ref<Friend[]>([]);
  const friendsLoading = ref(false);
  const friendsError = ref<string | null>(null);
  const friendOnlineByUserId = reactive<Record<string, boolean>>({});
  const friendPresenceByUserId = reactive<Record<string, PresenceStatus>>({});
  let followed = new Set<string>();
  const dmChannelIdByPeerUserId = reactive<Record<string, string>>({});
  const peerByChannelId = new Map<string, string>();
  const friendUserSearchResults = ref<User[]>([]);
  const friendUserSearchLoading = ref(false);
  let refreshTimer: ReturnType<typeof setTimeout> | null = null;
  const activeMatchId = ref<string | null>(null);
  // The join code of the active match, carried again when the match is rejoined.
  let activeMatchJoinCode: string | null = null;
  // Every startConnection starts a new generation; loops of an older one stop.
  let generation = 0;
  let lastPublishedPresence: string | null = null;
  const connectionLostHandlers = new Set<() => void>();

  // A function, so that checks after an await read the refs afresh.
  const hasSession = (): boolean => client.value !== null && session.value !== null;

  function clearRecord(record: Record<string, unknown>): void {
    for (const key of Object.keys(record)) Reflect.deleteProperty(record, key);
  }

  function clearDmMaps(): void {
    clearRecord(dmChannelIdByPeerUserId);
    peerByChannelId.clear();
  }

  function clearFriendState(): void {
    friends.value = [];
    friendsError.value = null;
    clearRecord(friendOnlineByUserId);
    clearRecord(friendPresenceByUserId);
    followed = new Set();
    friendUserSearchResults.value = [];
    clearDmMaps();
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = null;
  }

  // ---- sockets

  function detachAndClose(target: Socket): void {
    target.ondisconnect = () => undefined;
    target.onnotification = () => undefined;
    target.onstatuspresence = () => undefined;
    target.onchannelmessage = () => undefined;
    target.onmatchdata = () => undefined;
    try {
      target.disconnect(false);
    } catch {
      // Already closed.
    }
  }

  function attachHandlers(target: Socket): void {
    target.onnotification = (notification) => {
      handleNotification(notification);
    };
    target.onstatuspresence = (event) => {
      applyPresenceEvent(event);
    };
    target.onchannelmessage = (message) => {
      routeChannelMessage(message);
    };
    target.onmatchdata = (data) => {
      // Empty payloads arrive without data.
      const bytes = (data.data as Uint8Array | undefined) ?? null;
      onlineHooks.dispatchMatchData(data.match_id, data.op_code, bytes);
    };
    target.onmatchpresence = () => undefined;
    // A failed connect reports a disconnect too; only the current socket's counts.
    target.ondisconnect = () => {
      if (socket.value !== target) return;
      handleDisconnect();
    };
  }

  async function ensureFreshSession(): Promise<void> {
    const current = session.value;
    const currentClient = client.value;
    if (current === null || currentClient === null) throw new Error('Not connected to Nakama');
    const horizon = Date.now() / 1000 + nakamaTimings.sessionRefreshMarginSec;
    if (current.isexpired(horizon)) await currentClient.sessionRefresh(current);
  }

  // A new socket, connected; it becomes current only when the caller says so.
  async function openSocket(): Promise<Socket> {
    const currentClient = client.value;
    const current = session.value;
    if (currentClient === null || current === null) throw new Error('Not connected to Nakama');
    const created = currentClient.createSocket(gameServerConnection().useSSL, false);
    if (nakamaTimings.heartbeatMs !== null)
      created.setHeartbeatTimeoutMs(nakamaTimings.heartbeatMs);
    attachHandlers(created);
    try {
      await created.connect(current, true);
    } catch (error) {
      detachAndClose(created);
      throw error;
    }
    return created;
  }

  function makeCurrent(next: Socket): void {
    const previous = socket.value;
    socket.value = next;
    if (previous !== next) socketGeneration.value += 1;
    if (previous !== null && previous !== next) detachAndClose(previous);
    clearDmMaps();
    connected.value = true;
  }

  function handleDisconnect(): void {
    log('Nakama socket disconnected');
    connected.value = false;
    lastPublishedPresence = null;
    if (activeMatchId.value !== null) void reconnectMatch();
    else void reconnectGeneral();
  }

  function connectionLost(): void {
    for (const handler of connectionLostHandlers) handler();
  }

  // Called when both loops have given up, so that the endless retry takes over.
  function onConnectionLost(handler: () => void): () => void {
    connectionLostHandlers.add(handler);
    return () => connectionLostHandlers.delete(handler);
  }

  // One run of the general loop: how it ended.
  async function generalAttempts(mine: number): Promise<'done' | 'match' | 'lost'> {
    for (let attempt = 1; attempt <= nakamaTimings.generalAttempts; attempt += 1) {
      const wait = Math.min(
        nakamaTimings.generalMaxMs,
        nakamaTimings.generalBaseMs * 2 ** (attempt - 1),
      );
      await pause(wait);
      if (mine !== generation || connected.value) return 'done';
      // A match became active meanwhile: its own loop rejoins it.
      if (activeMatchId.value !== null) return 'match';
      if (!hasSession()) return 'done';
      try {
        await ensureFreshSession();
        const opened = await openSocket();
        if (mine !== generation) {
          detachAndClose(opened);
          return 'done';
        }
        makeCurrent(opened);
        log('Nakama socket reconnected');
        await refreshFriends();
        return 'done';
      } catch (error) {
        log(`Socket reconnect attempt ${String(attempt)} failed: ${await errorText(error)}`);
      }
    }
    log('Giving up reconnecting the Nakama socket');
    return 'lost';
  }

  async function reconnectGeneral(): Promise<void> {
    if (reconnecting.value || client.value === null || session.value === null) return;
    const mine = generation;
    reconnecting.value = true;
    let outcome: 'done' | 'match' | 'lost' = 'done';
    try {
      outcome = await generalAttempts(mine);
    } finally {
      // A newer connection owns the flag now.
      if (mine === generation) reconnecting.value = false;
    }
    if (outcome === 'match') await reconnectMatch();
    else if (outcome === 'lost') connectionLost();
  }

  async function rejoinActiveMatch(target: Socket, matchId: string): Promise<void> {
    const code = activeMatchJoinCode;
    await target.joinMatch(matchId, undefined, code ? { join_code: code } : undefined);
  }

  // The room's channel goes on the current socket, so only once the new one is current.
  function rejoinMatchRoom(matchId: string): void {
    void onlineHooks.joinMatchRoom(matchId).catch((error: unknown) => {
      log(`joinMatchRoom failed: ${errorToText(error)}`);
    });
  }

  async function reconnectMatch(): Promise<void> {
    const matchId = activeMatchId.value;
    if (reconnecting.value || matchId === null) return;
    if (client.value === null || session.value === null) return;
    const mine = generation;
    reconnecting.value = true;
    log(`Reconnecting Nakama socket to rejoin match ${matchId}`);
    let lost = true;
    try {
      for (let attempt = 1; attempt <= nakamaTimings.matchAttempts; attempt += 1) {
        if (mine !== generation || !hasSession()) {
          lost = false;
          return;
        }
        let opened: Socket | null = null;
        try {
          await ensureFreshSession();
          opened = await openSocket();
          // The rejoin goes on the new socket before it is current; a failure closes it.
          const rejoined = activeMatchId.value === matchId;
          if (rejoined) await rejoinActiveMatch(opened, matchId);
          makeCurrent(opened);
          if (rejoined) rejoinMatchRoom(matchId);
          void refreshFriends();
          log(`Reconnected and rejoined match ${matchId}`);
          lost = false;
          return;
        } catch (error) {
          if (opened !== null) detachAndClose(opened);
          log(`Match reconnect attempt ${String(attempt)} failed: ${await errorText(error)}`);
          if (attempt < nakamaTimings.matchAttempts) {
            await pause(nakamaTimings.matchBaseMs * 2 ** (attempt - 1));
          }
          if (mine !== generation) {
            lost = false;
            return;
          }
        }
      }
      log(`Giving up reconnecting to match ${matchId}`);
    } finally {
      if (mine === generation) reconnecting.value = false;
    }
    if (lost) connectionLost();
  }

  async function errorText(error: unknown): Promise<string> {
    return (await normalizeGameServerError(error)).message;
  }

  // ---- connection

  async function startConnection(): Promise<void> {
    generation += 1;
    const mine = generation;
    // Loops of the older connection stop at their next step.
    reconnecting.value = false;
    clearFriendState();
    onlineHooks.resetChatDock();
    const previous = socket.value;
    socket.value = null;
    connected.value = false;
    lastPublishedPresence = null;
    if (previous !== null) detachAndClose(previous);
    log('Starting connection to Nakama');

    let profile = appState.userProfile;
    if (!hasProfileId(profile)) profile = await fetchAccount();
    if (!hasProfileId(profile)) {
      log('Not authenticated');
      throw new Error('Not authenticated');
    }
    log('Authenticated');
    log('Creating Nakama client');
    const settings = gameServerConnection();
    let created: Client;
    try {
      created = new Client(
        settings.serverKey,
        settings.host,
        settings.port,
        settings.useSSL,
        nakamaTimings.httpTimeoutMs,
      );
    } catch (error) {
      log(`Error creating Nakama client : ${await errorText(error)}`);
      throw error;
    }
    client.value = created;

    log('Authenticating with Nakama');
    const username = profile.username ?? '';
    try {
      session.value = await created.authenticateCustom(profile.uuid ?? '', true, username);
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      log(`Error authenticating with Nakama : ${normalized.message}`);
      throw normalized;
    }
    const current = session.value;

    let account: Account;
    try {
      account = await created.getAccount(current);
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      log(`Error getting account : ${normalized.message}`);
      throw normalized;
    }
    const wanted = wantedAccountFields(
      username,
      account.user,
      systemLocaleFacts(currentLocaleCode()),
    );
    if (accountDiffers(account.user, wanted)) {
      log('Updating account');
      try {
        await created.updateAccount(current, wanted);
        account = await created.getAccount(current);
      } catch (error) {
        log(`Error updating account (continuing) : ${await errorText(error)}`);
      }
    }
    nakamaUser.value = account;

    log('Creating Nakama socket');
    let opened: Socket;
    log('Connecting to Nakama');
    try {
      opened = await openSocket();
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      log(`Error connecting to Nakama : ${normalized.message}`);
      throw normalized;
    }
    if (mine !== generation) {
      detachAndClose(opened);
      throw new Error('Connection superseded');
    }
    log('Connected to Nakama');
    makeCurrent(opened);
    const matchId = activeMatchId.value;
    if (matchId !== null) {
      try {
        await rejoinActiveMatch(opened, matchId);
        rejoinMatchRoom(matchId);
        log(`Reconnected and rejoined match ${matchId}`);
      } catch (error) {
        log(`Rejoining match ${matchId} failed: ${await errorText(error)}`);
      }
    }
    await refreshFriends();
  }

  // Ends the connection for good (the handler unmounts, a test ends): no loop goes on.
  function closeConnection(): void {
    generation += 1;
    reconnecting.value = false;
    const previous = socket.value;
    socket.value = null;
    connected.value = false;
    lastPublishedPresence = null;
    if (previous !== null) detachAndClose(previous);
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = null;
  }

  function requireConnection(): { client: Client; session: Session; socket: Socket } {
    if (client.value === null || session.value === null || socket.value === null) {
      throw new Error('Not connected to Nakama');
    }
    return { client: client.value, session: session.value, socket: socket.value };
  }

  // ---- RPCs

  async function socketRpc(id: string, payload: unknown): Promise<Record<string, unknown>> {
    const live = requireConnection();
    try {
      const answer = await live.socket.rpc(id, JSON.stringify(payload));
      const decoded = decodeRpcAnswer(answer);
      if (decoded === null) throw new GameServerError(`Invalid RPC response: ${id}`);
      return decoded;
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      log(`RPC ${id} failed: ${normalized.message}`);
      throw normalized;
    }
  }

  // Over HTTP: the score RPCs carry snapshots far above the socket's message limit.
  async function httpRpc(
    id: string,
    payload: object,
    { strict = true, quiet = false }: { strict?: boolean; quiet?: boolean } = {},
  ): Promise<Record<string, unknown> | null> {
    const live = requireConnection();
    try {
      const decoded = decodeRpcAnswer(await live.client.rpc(live.session, id, payload));
      if (decoded === null && strict) throw new GameServerError(`Invalid RPC response: ${id}`);
      return decoded;
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      if (!quiet) log(`RPC ${id} failed: ${normalized.message}`);
      throw normalized;
    }
  }

  const listTables = async () => {
    const answer = await socketRpc('list_tables_rpc', {});
    return Array.isArray(answer['tables'])
      ? (answer['tables'] as { code: string; name: string }[])
      : [];
  };
  const createMatchRpc = (args: Record<string, unknown>) => socketRpc('create_match_rpc', args);
  const resolveMatchCode = async (code: string) => {
    const answer = await socketRpc('resolve_match_code_rpc', { join_code: code });
    return typeof answer['match_id'] === 'string' ? answer['match_id'] : null;
  };
  const listPublicMatches = (limit = 20, cursor = '') =>
    socketRpc('list_public_matches_rpc', { limit, cursor });
  const updateMatchSettings = (matchId: string, settings: Record<string, unknown>) =>
    socketRpc('update_match_settings_rpc', { match_id: matchId, settings });
  const inviteToMatch = async (matchId: string, userIds: string[]) => {
    const answer = await socketRpc('invite_to_match_rpc', { match_id: matchId, user_ids: userIds });
    return Array.isArray(answer['results'])
      ? (answer['results'] as { user_id: string; status: string }[])
      : [];
  };
  const listMatchHistory = (limit = 20, cursor = '') =>
    socketRpc('list_match_history_rpc', { limit, cursor });
  const getPlayerSkill = () => socketRpc('get_player_skill_rpc', {});

  // ---- match membership

  async function joinMatch(matchId: string, options: { joinCode?: string | null } = {}) {
    const live = requireConnection();
    const code = options.joinCode?.trim() ?? '';
    const previousId = activeMatchId.value;
    const previousCode = activeMatchJoinCode;
    activeMatchId.value = matchId;
    activeMatchJoinCode = code === '' ? null : code;
    try {
      const match = await live.socket.joinMatch(
        matchId,
        undefined,
        code === '' ? undefined : { join_code: code },
      );
      log(`Joined match ${matchId}`);
      void onlineHooks.joinMatchRoom(matchId).catch((error: unknown) => {
        log(`joinMatchRoom failed: ${errorToText(error)}`);
      });
      return match;
    } catch (error) {
      // A refused join leaves the store where it was.
      activeMatchId.value = previousId;
      activeMatchJoinCode = previousCode;
      throw await normalizeGameServerError(error);
    }
  }

  // The local state goes whatever the socket does: without one there is nothing to leave
  // on the server, and a later connection must not rejoin.
  async function leaveMatch(matchId: string): Promise<void> {
    try {
      if (socket.value !== null) await socket.value.leaveMatch(matchId);
    } finally {
      if (activeMatchId.value === matchId) {
        activeMatchId.value = null;
        activeMatchJoinCode = null;
      }
      onlineHooks.leaveMatchRoom(matchId);
      log(`Left match ${matchId}`);
    }
  }

  async function sendMatchOp(matchId: string, opCode: number, data?: unknown): Promise<void> {
    const live = requireConnection();
    const empty =
      data === undefined ||
      data === null ||
      (typeof data === 'object' && Object.keys(data).length === 0);
    await live.socket.sendMatchState(
      matchId,
      opCode,
      empty ? new Uint8Array(0) : encodeMatchData(data),
    );
  }

  // ---- friends

  async function refreshFriends(): Promise<void> {
    const currentClient = client.value;
    const current = session.value;
    if (currentClient === null || current === null) return;
    friendsLoading.value = true;
    friendsError.value = null;
    try {
      const all: Friend[] = [];
      let cursor: string | undefined;
      do {
        const page = await currentClient.listFriends(current, undefined, friendsPageSize, cursor);
        all.push(...(page.friends ?? []));
        cursor = page.cursor !== undefined && page.cursor !== '' ? page.cursor : undefined;
      } while (cursor !== undefined);
      friends.value = all;
      clearRecord(friendOnlineByUserId);
      for (const friend of all) {
        const id = friend.user?.id;
        if ((friend.state ?? 0) === 0 && id !== undefined) {
          friendOnlineByUserId[id] = friend.user?.online === true;
        }
      }
      await syncFollowed();
      await subscribeMutualFriendDmChannels();
    } catch (error) {
      const text = await errorText(error);
      friendsError.value = text;
      log(`refreshFriends: ${text}`);
    } finally {
      friendsLoading.value = false;
    }
  }

  function mutualFriendIds(): string[] {
    const ids: string[] = [];
    for (const friend of friends.value) {
      const id = friend.user?.id;
      if ((friend.state ?? 0) === 0 && id !== undefined) ids.push(id);
    }
    return ids;
  }

  // Status presences carry the published text beside the user.
  function markOnline(presence: Presence & { status?: string }): void {
    friendOnlineByUserId[presence.user_id] = true;
    friendPresenceByUserId[presence.user_id] = parsePresence(presence.status) ?? {
      ...defaultPresenceStatus,
    };
  }

  function markOffline(userId: string): void {
    friendOnlineByUserId[userId] = false;
    Reflect.deleteProperty(friendPresenceByUserId, userId);
  }

  async function syncFollowed(): Promise<void> {
    const live = socket.value;
    if (live === null || !connected.value) return;
    const mutual = new Set(mutualFriendIds());
    try {
      const gone = Array.from(followed).filter((id) => !mutual.has(id));
      if (gone.length > 0) {
        await live.unfollowUsers(gone);
        for (const id of gone) {
          Reflect.deleteProperty(friendOnlineByUserId, id);
          Reflect.deleteProperty(friendPresenceByUserId, id);
        }
      }
      const fresh = Array.from(mutual).filter((id) => !followed.has(id));
      if (fresh.length > 0) {
        const status = await live.followUsers(fresh);
        // The server leaves an empty list out.
        const presences = (status.presences as Presence[] | undefined) ?? [];
        for (const presence of presences) markOnline(presence);
      }
    } catch (error) {
      log(`syncFriendStatusSubscriptions: ${await errorText(error)}`);
    } finally {
      followed = mutual;
    }
  }

  function rememberDm(peer: string, channelId: string): void {
    dmChannelIdByPeerUserId[peer] = channelId;
    peerByChannelId.set(channelId, peer);
  }

  let dmRun: Promise<void> | null = null;

  function subscribeMutualFriendDmChannels(): Promise<void> {
    dmRun ??= (async () => {
      const live = socket.value;
      const own = nakamaUserId.value;
      if (live === null || !connected.value || own === null) return;
      for (const peer of mutualFriendIds()) {
        if (peer === own || dmChannelIdByPeerUserId[peer] !== undefined) continue;
        try {
          const channel = await live.joinChat(peer, directChannelType, true, false);
          rememberDm(peer, channel.id);
        } catch (error) {
          log(`subscribeMutualFriendDmChannels: ${await errorText(error)}`);
        }
      }
    })().finally(() => {
      dmRun = null;
    });
    return dmRun;
  }

  function scheduleFriendRefresh(): void {
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      refreshTimer = null;
      void refreshFriends();
    }, nakamaTimings.friendRefreshDebounceMs);
  }

  async function changeFriend(
    work: (live: { client: Client; session: Session }) => Promise<unknown>,
  ) {
    if (
      client.value === null ||
      session.value === null ||
      socket.value === null ||
      !connected.value
    ) {
      await notifyError(t('errors.nakama.notConnected'));
      throw new Error('Not connected to Nakama');
    }
    try {
      await work({ client: client.value, session: session.value });
    } catch (error) {
      const normalized = await normalizeGameServerError(error);
      await notifyError(normalized.message);
      throw normalized;
    }
    await refreshFriends();
  }

  async function addFriendByUsername(name: string): Promise<void> {
    const trimmed = name.trim();
    if (trimmed === '') return;
    await changeFriend((live) => live.client.addFriends(live.session, undefined, [trimmed]));
  }

  const addFriendByUserId = (id: string) =>
    changeFriend((live) => live.client.addFriends(live.session, [id]));
  const acceptFriendRequest = (id: string) =>
    changeFriend((live) => live.client.addFriends(live.session, [id]));
  const declineOrCancelFriend = (id: string) =>
    changeFriend((live) => live.client.deleteFriends(live.session, [id]));

  function clearFriendUserSearch(): void {
    friendUserSearchResults.value = [];
  }

  async function searchUsersForFriend(query: string): Promise<void> {
    const text = query.trim();
    const currentClient = client.value;
    const current = session.value;
    if (
      text.length < minimumSearchLength ||
      currentClient === null ||
      current === null ||
      !connected.value
    ) {
      clearFriendUserSearch();
      return;
    }
    friendUserSearchLoading.value = true;
    const lower = text.toLowerCase();
    const excluded = new Set([nakamaUserId.value, ...mutualFriendIds()]);
    try {
      const [byName, ofFriends] = await Promise.all([
        currentClient.getUsers(current, undefined, [text]),
        currentClient.listFriendsOfFriends(current, 100).catch(async (error: unknown) => {
          log(`listFriendsOfFriends: ${await errorText(error)}`);
          return { friends_of_friends: [] };
        }),
      ]);
      const found = new Map<string, User>();
      const consider = (user: User | undefined) => {
        if (user?.id === undefined || excluded.has(user.id) || found.has(user.id)) return;
        found.set(user.id, user);
      };
      for (const user of byName.users ?? []) consider(user);
      for (const entry of ofFriends.friends_of_friends ?? []) {
        const user = entry.user;
        const name = (user?.username ?? '').toLowerCase();
        const display = (user?.display_name ?? '').toLowerCase();
        if (name.includes(lower) || display.includes(lower)) consider(user);
      }
      const key = (user: User) => (user.username ?? user.id ?? '').toLowerCase();
      friendUserSearchResults.value = Array.from(found.values()).sort((a, b) => {
        const exactA = key(a) === lower ? 0 : 1;
        const exactB = key(b) === lower ? 0 : 1;
        return exactA - exactB || key(a).localeCompare(key(b));
      });
    } catch (error) {
      log(`searchUsersForFriend: ${await errorText(error)}`);
      friendUserSearchResults.value = [];
    } finally {
      friendUserSearchLoading.value = false;
    }
  }

  async function getUsersByIds(ids: string[]): Promise<User[] | null> {
    if (client.value === null || session.value === null || !connected.value) return null;
    if (ids.length === 0) return [];
    const answer = await client.value.getUsers(session.value, ids);
    return answer.users ?? [];
  }

  function isFriendOnline(userId: string, fallback = false): boolean {
    return friendOnlineByUserId[userId] ?? fallback;
  }

  function friendPresence(userId: string): PresenceStatus | null {
    return friendPresenceByUserId[userId] ?? null;
  }

  async function publishPresence(status: PresenceStatus): Promise<void> {
    const live = socket.value;
    if (live === null || !connected.value) return;
    try {
      await live.updateStatus(serializePresence(status));
    } catch (error) {
      log(`publishPresence: ${await errorText(error)}`);
    }
  }

  // Publishes only a status whose text differs from the last one published.
  async function publishPresenceIfChanged(status: PresenceStatus): Promise<boolean> {
    if (!connected.value) {
      lastPublishedPresence = null;
      return false;
    }
    const text = serializePresence(status);
    if (text === lastPublishedPresence) return false;
    lastPublishedPresence = text;
    await publishPresence(status);
    return true;
  }

  // ---- socket events

  function handleNotification(notification: Notification): void {
    const code = notification.code ?? 0;
    if (friendChangeCodes.has(code)) {
      scheduleFriendRefresh();
      return;
    }
    if (code !== matchInviteCode) return;
    const content = (notification.content ?? {}) as {
      match_id?: unknown;
      inviter_username?: unknown;
    };
    const matchId =
      typeof content.match_id === 'string' && content.match_id !== '' ? content.match_id : null;
    if (matchId === null) return;
    const name =
      typeof content.inviter_username === 'string' && content.inviter_username !== ''
        ? content.inviter_username
        : '?';
    toast.info(t('match.invite.received', { name: isolated(name) }), {
      action: {
        label: t('match.invite.join'),
        onClick: () => {
          onlineHooks.acceptMatchInvite(matchId).catch((error: unknown) => {
            toast.error(errorToText(error));
          });
        },
      },
    });
  }

  // A status change is one event with the old presence in leaves and the new in joins:
  // leaves first, so that the friend stays online.
  function applyPresenceEvent(event: StatusEvent): void {
    const joins = (event.joins as Presence[] | undefined) ?? [];
    const leaves = (event.leaves as Presence[] | undefined) ?? [];
    if (joins.length === 0 && leaves.length === 0) return;
    for (const presence of leaves) markOffline(presence.user_id);
    for (const presence of joins) markOnline(presence);
  }

  function routeChannelMessage(raw: ChannelMessageEvent): void {
    const message = normalizeChatMessage(raw, nakamaUserId.value);
    const roomChannel = onlineHooks.matchRoomChannelId();
    if (roomChannel !== null && raw.channel_id === roomChannel)
      onlineHooks.onMatchRoomMessage(message);
    else onlineHooks.onDirectMessage(raw.channel_id, message, raw);
  }

  // ---- chat

  function chatSocket(): Socket {
    if (socket.value === null) throw new Error(t('errors.nakama.notConnected'));
    return socket.value;
  }

  async function ensureDmChannel(peerUserId: string): Promise<string> {
    const known = dmChannelIdByPeerUserId[peerUserId];
    if (known !== undefined) return known;
    const channel = await chatSocket().joinChat(peerUserId, directChannelType, true, false);
    rememberDm(peerUserId, channel.id);
    return channel.id;
  }

  function getPeerUserIdForDmChannel(channelId: string): string | null {
    return peerByChannelId.get(channelId) ?? null;
  }

  // The latest messages: read newest first, shown oldest to newest.
  async function fetchDmChannelMessages(channelId: string, limit = 100): Promise<ChatMessage[]> {
    if (client.value === null || session.value === null || !connected.value) return [];
    const answer = await client.value.listChannelMessages(session.value, channelId, limit, false);
    return (answer.messages ?? [])
      .map((m) => normalizeChatMessage(m, nakamaUserId.value))
      .sort((a, b) => chatTimeValue(a.createTime) - chatTimeValue(b.createTime));
  }

  async function sendChannelMessage(channelId: string, text: string): Promise<void> {
    await chatSocket().writeChatMessage(channelId, { text });
  }

  const sendDmChatMessage = sendChannelMessage;

  async function joinMatchRoomChannel(matchId: string) {
    return chatSocket().joinChat(matchId, matchRoomChannelType, true, false);
  }

  // ---- score sessions and leaderboards

  const score = createScoreSessions({
    log,
    httpRpc,
    isLive: () => client.value !== null && session.value !== null && socket.value !== null,
  });

  watch(
    () => score.soloSessionId.value ?? score.matchSessionId.value,
    (id) => {
      nativeCommands.setOverlaySessionId(id).catch((error: unknown) => {
        log(`set_overlay_session_id failed: ${errorToText(error)}`);
      });
    },
  );

  const leaderboards = createLeaderboardReads({
    live: () =>
      client.value !== null && session.value !== null && connected.value
        ? { client: client.value, session: session.value }
        : null,
  });

  return {
    isConnected,
    reconnecting,
    socketGeneration,
    nakamaUser,
    nakamaUserId,
    userProfile,
    friends,
    friendsLoading,
    friendsError,
    friendOnlineByUserId,
    friendPresenceByUserId,
    dmChannelIdByPeerUserId,
    friendUserSearchResults,
    friendUserSearchLoading,
    activeMatchId,
    startConnection,
    closeConnection,
    onConnectionLost,
    listTables,
    createMatchRpc,
    resolveMatchCode,
    listPublicMatches,
    updateMatchSettings,
    inviteToMatch,
    listMatchHistory,
    getPlayerSkill,
    joinMatch,
    leaveMatch,
    sendMatchOp,
    refreshFriends,
    addFriendByUsername,
    addFriendByUserId,
    acceptFriendRequest,
    declineOrCancelFriend,
    searchUsersForFriend,
    clearFriendUserSearch,
    getUsersByIds,
    isFriendOnline,
    friendPresence,
    publishPresence,
    publishPresenceIfChanged,
    ensureDmChannel,
    getPeerUserIdForDmChannel,
    fetchDmChannelMessages,
    sendDmChatMessage,
    sendChannelMessage,
    joinMatchRoomChannel,
    ...score,
    ...leaderboards,
  };
});

export type NakamaState = ReturnType<typeof useNakamaState>;
