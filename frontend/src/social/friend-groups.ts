// How the friends list is grouped and ordered.
import type { Friend, PresenceStatus } from '../online';

export const FriendState = { MUTUAL: 0, INVITE_SENT: 1, INVITE_RECEIVED: 2, BLOCKED: 3 } as const;

const FRIEND_GROUP_ORDER = ['requests', 'playing', 'online', 'offline', 'sent', 'blocked'] as const;
export type FriendGroupId = (typeof FRIEND_GROUP_ORDER)[number];

export const initiallyCollapsed: ReadonlySet<FriendGroupId> = new Set([
  'offline',
  'sent',
  'blocked',
]);

export interface FriendEntry {
  friend: Friend;
  userId: string;
  name: string;
  online: boolean;
  presence: PresenceStatus | null;
}

interface FriendGroup {
  id: FriendGroupId;
  entries: FriendEntry[];
}

export function friendDisplayName(friend: Friend): string {
  const user = friend.user;
  return user?.username || user?.display_name || user?.id || '?';
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

function groupOf(friend: Friend, online: boolean, presence: PresenceStatus | null): FriendGroupId {
  // The server leaves a zero state out.
  switch (friend.state ?? FriendState.MUTUAL) {
    case FriendState.INVITE_RECEIVED:
      return 'requests';
    case FriendState.INVITE_SENT:
      return 'sent';
    case FriendState.BLOCKED:
      return 'blocked';
    default: {
      if (!online) return 'offline';
      const state = presence?.state;
      return state === 'solo' || state === 'lobby' || state === 'match' ? 'playing' : 'online';
    }
  }
}

export function buildFriendGroups(
  friends: Friend[],
  isOnline: (userId: string, online: boolean) => boolean,
  presenceOf: (userId: string) => PresenceStatus | null,
): FriendGroup[] {
  const groups = new Map<FriendGroupId, FriendEntry[]>(FRIEND_GROUP_ORDER.map((id) => [id, []]));
  for (const friend of friends) {
    const userId = friend.user?.id;
    if (!userId) continue;
    const online = isOnline(userId, friend.user?.online === true);
    const presence = presenceOf(userId);
    groups.get(groupOf(friend, online, presence))?.push({
      friend,
      userId,
      name: friendDisplayName(friend),
      online,
      presence,
    });
  }
  return FRIEND_GROUP_ORDER.map((id) => ({
    id,
    entries: (groups.get(id) ?? []).sort((a, b) => collator.compare(a.name, b.name)),
  }));
}

export function filterFriendGroups(groups: FriendGroup[], text: string): FriendGroup[] {
  const wanted = text.trim().toLowerCase();
  if (wanted === '') return groups;
  return groups.map((group) => ({
    ...group,
    entries: group.entries.filter((entry) => entry.name.toLowerCase().includes(wanted)),
  }));
}
