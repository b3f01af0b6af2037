// Friends: the friend list with the follow of mutual friends' statuses, the friend
// changes, the player search, and the debounced refresh that friend notifications start.
import type { Client, Session } from '@heroiclabs/nakama-js';
import { ref } from 'vue';
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { gameServerErrorText, normalizeGameServerError } from './errors';
import type { NakamaChatChannels } from './nakama-chat-channels';
import type { NakamaLink } from './nakama-link';
import type { NakamaPresence, Presence } from './nakama-presence';
import { nakamaTimings } from './nakama-timings';

export type Friend = NonNullable<Awaited<ReturnType<Client['listFriends']>>['friends']>[number];
export type User = NonNullable<Awaited<ReturnType<Client['getUsers']>>['users']>[number];

const friendsPageSize = 100;
const minimumSearchLength = 3;

interface FriendsContext {
  link: Pick<
    NakamaLink,
    'client' | 'session' | 'socket' | 'connected' | 'nakamaUserId' | 'whileConnected'
  >;
  log: (message: string) => void;
  presence: Pick<NakamaPresence, 'setOnlineFromFriendList' | 'markOnline' | 'forgetUser'>;
  channels: Pick<NakamaChatChannels, 'subscribeDmChannels'>;
}

const isMutual = (friend: Friend) => (friend.state ?? 0) === 0;

export function createNakamaFriends({ link, log, presence, channels }: FriendsContext) {
  const friends = ref<Friend[]>([]);
  const friendsLoading = ref(false);
  const friendsError = ref<string | null>(null);
  const friendUserSearchResults = ref<User[]>([]);
  const friendUserSearchLoading = ref(false);
  let followed = new Set<string>();
  let refreshTimer: ReturnType<typeof setTimeout> | null = null;

  function cancelScheduledRefresh(): void {
    if (refreshTimer !== null) clearTimeout(refreshTimer);
    refreshTimer = null;
  }

  function clear(): void {
    friends.value = [];
    friendsError.value = null;
    followed = new Set();
    friendUserSearchResults.value = [];
    cancelScheduledRefresh();
  }

  function mutualFriendIds(): string[] {
    const ids: string[] = [];
    for (const friend of friends.value) {
      const id = friend.user?.id;
      if (isMutual(friend) && id !== undefined) ids.push(id);
    }
    return ids;
  }

  async function listAllFriends(client: Client, session: Session): Promise<Friend[]> {
    const all: Friend[] = [];
    let cursor: string | undefined;
    do {
      const page = await client.listFriends(session, undefined, friendsPageSize, cursor);
      all.push(...(page.friends ?? []));
      cursor = page.cursor !== undefined && page.cursor !== '' ? page.cursor : undefined;
    } while (cursor !== undefined);
    return all;
  }

  async function refreshFriends(): Promise<void> {
    const client = link.client.value;
    const session = link.session.value;
    if (client === null || session === null) return;
    friendsLoading.value = true;
    friendsError.value = null;
    try {
      const all = await listAllFriends(client, session);
      friends.value = all;
      const flags: [string, boolean][] = [];
      for (const friend of all) {
        const id = friend.user?.id;
        if (isMutual(friend) && id !== undefined) flags.push([id, friend.user?.online === true]);
      }
      presence.setOnlineFromFriendList(flags);
      await syncFollowed();
      await channels.subscribeDmChannels(mutualFriendIds());
    } catch (error) {
      const text = await gameServerErrorText(error);
      friendsError.value = text;
      log(`refreshFriends: ${text}`);
    } finally {
      friendsLoading.value = false;
    }
  }

  // The socket follows exactly the mutual friends.
  async function syncFollowed(): Promise<void> {
    const live = link.socket.value;
    if (live === null || !link.connected.value) return;
    const mutual = new Set(mutualFriendIds());
    try {
      const gone = Array.from(followed).filter((id) => !mutual.has(id));
      if (gone.length > 0) {
        await live.unfollowUsers(gone);
        for (const id of gone) presence.forgetUser(id);
      }
      const fresh = Array.from(mutual).filter((id) => !followed.has(id));
      if (fresh.length > 0) {
        const status = await live.followUsers(fresh);
        // The server leaves an empty list out.
        const presences = (status.presences as Presence[] | undefined) ?? [];
        for (const online of presences) presence.markOnline(online);
      }
    } catch (error) {
      log(`syncFriendStatusSubscriptions: ${await gameServerErrorText(error)}`);
    } finally {
      followed = mutual;
    }
  }

  // One refresh for a burst of friend notifications.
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
    const live = link.whileConnected();
    if (live === null || link.socket.value === null) {
      await notifyError(t('errors.nakama.notConnected'));
      throw new Error('Not connected to Nakama');
    }
    try {
      await work(live);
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

  // The exact username and the friends of friends whose name holds the text; the exact
  // match first, then by name.
  async function searchUsersForFriend(query: string): Promise<void> {
    const text = query.trim();
    const live = link.whileConnected();
    if (text.length < minimumSearchLength || live === null) {
      clearFriendUserSearch();
      return;
    }
    friendUserSearchLoading.value = true;
    const lower = text.toLowerCase();
    const excluded = new Set([link.nakamaUserId.value, ...mutualFriendIds()]);
    try {
      const [byName, ofFriends] = await Promise.all([
        live.client.getUsers(live.session, undefined, [text]),
        live.client.listFriendsOfFriends(live.session, 100).catch(async (error: unknown) => {
          log(`listFriendsOfFriends: ${await gameServerErrorText(error)}`);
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
      log(`searchUsersForFriend: ${await gameServerErrorText(error)}`);
      friendUserSearchResults.value = [];
    } finally {
      friendUserSearchLoading.value = false;
    }
  }

  async function getUsersByIds(ids: string[]): Promise<User[] | null> {
    const live = link.whileConnected();
    if (live === null) return null;
    if (ids.length === 0) return [];
    const answer = await live.client.getUsers(live.session, ids);
    return answer.users ?? [];
  }

  return {
    friends,
    friendsLoading,
    friendsError,
    friendUserSearchResults,
    friendUserSearchLoading,
    clear,
    cancelScheduledRefresh,
    refreshFriends,
    scheduleFriendRefresh,
    addFriendByUsername,
    addFriendByUserId,
    acceptFriendRequest,
    declineOrCancelFriend,
    searchUsersForFriend,
    clearFriendUserSearch,
    getUsersByIds,
  };
}
