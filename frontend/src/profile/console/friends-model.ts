// What the console friends page lists: friends, requests and search results, and what each
// row offers.
import type { Friend, PresenceStatus, User } from '../../online';
import { presenceLabelKey } from '../../online';
import { FriendState, friendDisplayName } from '../../social';
import { avatarInitials } from '../../ui/avatar-look';

export const friendsTabs = ['friends', 'requests', 'add'] as const;
export type FriendsTab = (typeof friendsTabs)[number];

export const searchMaxLength = 32;
const searchMinLength = 2;

export function friendsTabOf(value: unknown): FriendsTab {
  return friendsTabs.find((tab) => tab === value) ?? 'friends';
}

export interface FriendRow {
  id: string;
  name: string;
  initials: string;
  online: boolean;
  inMatch: boolean;
  canJoin: boolean;
  matchId: string | null;
  tableCode: string | null;
  presenceKey: string;
}

export interface PresenceReader {
  isOnline: (userId: string, fallback: boolean) => boolean;
  presenceOf: (userId: string) => PresenceStatus | null;
  ownMatchId: string | null;
}

function stateOf(friend: Friend): number {
  return friend.state ?? FriendState.MUTUAL;
}

export function friendRow(friend: Friend, reader: PresenceReader): FriendRow | null {
  const id = friend.user?.id;
  if (!id) return null;
  const name = friendDisplayName(friend);
  const online = reader.isOnline(id, friend.user?.online === true);
  const presence = reader.presenceOf(id);
  const inMatch = online && (presence?.state === 'lobby' || presence?.state === 'match');
  const matchId = presence?.matchId ?? null;
  return {
    id,
    name,
    initials: avatarInitials(name),
    online,
    inMatch,
    canJoin: inMatch && matchId !== null && matchId !== reader.ownMatchId,
    matchId,
    tableCode: presence?.tableCode ?? null,
    presenceKey: presenceLabelKey(online, presence),
  };
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });

// Mutual friends, the online ones first, then by name.
export function mutualFriendRows(friends: readonly Friend[], reader: PresenceReader): FriendRow[] {
  return friends
    .filter((friend) => stateOf(friend) === FriendState.MUTUAL)
    .map((friend) => friendRow(friend, reader))
    .filter((row): row is FriendRow => row !== null)
    .sort((a, b) => Number(b.online) - Number(a.online) || collator.compare(a.name, b.name));
}

interface RequestRow {
  id: string;
  name: string;
  initials: string;
}

function requestRows(friends: readonly Friend[], state: number): RequestRow[] {
  return friends.flatMap((friend) => {
    const id = friend.user?.id;
    if (!id || stateOf(friend) !== state) return [];
    const name = friendDisplayName(friend);
    return [{ id, name, initials: avatarInitials(name) }];
  });
}

export function pendingRequests(friends: readonly Friend[]): {
  received: RequestRow[];
  sent: RequestRow[];
} {
  return {
    received: requestRows(friends, FriendState.INVITE_RECEIVED),
    sent: requestRows(friends, FriendState.INVITE_SENT),
  };
}

export type Relation = 'none' | 'friend' | 'sent' | 'received' | 'blocked';

export function relationOf(
  friends: readonly Friend[],
  userId: string | null | undefined,
): Relation {
  if (!userId) return 'none';
  const found = friends.find((friend) => friend.user?.id === userId);
  if (found === undefined) return 'none';
  switch (stateOf(found)) {
    case FriendState.INVITE_SENT:
      return 'sent';
    case FriendState.INVITE_RECEIVED:
      return 'received';
    case FriendState.BLOCKED:
      return 'blocked';
    default:
      return 'friend';
  }
}

export interface SearchRow {
  id: string;
  name: string;
  initials: string;
  relation: Relation;
  tagKey: string;
  enabled: boolean;
}

const searchTags: Record<Relation, string> = {
  none: 'console.friends.tags.invite',
  sent: 'console.friends.tags.sent',
  received: 'console.friends.tags.accept',
  blocked: 'console.friends.tags.blocked',
  friend: 'console.friends.tags.friends',
};

export function searchRow(user: User, friends: readonly Friend[]): SearchRow | null {
  if (!user.id) return null;
  const relation = relationOf(friends, user.id);
  const name = user.username ?? '';
  return {
    id: user.id,
    name: name === '' ? user.id : name,
    initials: avatarInitials(name),
    relation,
    tagKey: searchTags[relation],
    enabled: relation === 'none' || relation === 'received',
  };
}

// The trimmed answer, and whether it is long enough to search for.
export function searchQuery(answer: string): { text: string; search: boolean } {
  const text = answer.trim();
  return { text, search: Array.from(text).length >= searchMinLength };
}
