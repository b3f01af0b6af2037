// Friends' presence: who is online and what each followed friend is doing, from the
// friend list, the follow answers and the status events; and the status this client
// publishes on the socket.
import type { Socket } from '@heroiclabs/nakama-js';
import { reactive } from 'vue';
import {
  defaultPresenceStatus,
  parsePresence,
  serializePresence,
  type PresenceStatus,
} from './codecs';
import { gameServerErrorText } from './errors';
import type { NakamaLink } from './nakama-link';
import { clearRecord } from './reactive-records';

type StatusEvent = Parameters<Socket['onstatuspresence']>[0];
export type Presence = StatusEvent['joins'][number];

interface PresenceContext {
  link: Pick<NakamaLink, 'socket' | 'connected'>;
  log: (message: string) => void;
}

export function createNakamaPresence({ link, log }: PresenceContext) {
  const friendOnlineByUserId = reactive<Record<string, boolean>>({});
  const friendPresenceByUserId = reactive<Record<string, PresenceStatus>>({});
  let lastPublishedPresence: string | null = null;

  function clear(): void {
    clearRecord(friendOnlineByUserId);
    clearRecord(friendPresenceByUserId);
  }

  // The friend list's own flags, for mutual friends only; followed statuses stay.
  function setOnlineFromFriendList(flags: readonly (readonly [string, boolean])[]): void {
    clearRecord(friendOnlineByUserId);
    for (const [id, online] of flags) friendOnlineByUserId[id] = online;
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

  // A user no longer followed: nothing is known of them any more.
  function forgetUser(userId: string): void {
    Reflect.deleteProperty(friendOnlineByUserId, userId);
    Reflect.deleteProperty(friendPresenceByUserId, userId);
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

  function isFriendOnline(userId: string, fallback = false): boolean {
    return friendOnlineByUserId[userId] ?? fallback;
  }

  function friendPresence(userId: string): PresenceStatus | null {
    return friendPresenceByUserId[userId] ?? null;
  }

  async function publishPresence(status: PresenceStatus): Promise<void> {
    const live = link.socket.value;
    if (live === null || !link.connected.value) return;
    try {
      await live.updateStatus(serializePresence(status));
    } catch (error) {
      log(`publishPresence: ${await gameServerErrorText(error)}`);
    }
  }

  // Publishes only a status whose text differs from the last one published.
  async function publishPresenceIfChanged(status: PresenceStatus): Promise<boolean> {
    if (!link.connected.value) {
      lastPublishedPresence = null;
      return false;
    }
    const text = serializePresence(status);
    if (text === lastPublishedPresence) return false;
    lastPublishedPresence = text;
    await publishPresence(status);
    return true;
  }

  // The socket went: the next one publishes the status again.
  function forgetPublished(): void {
    lastPublishedPresence = null;
  }

  return {
    friendOnlineByUserId,
    friendPresenceByUserId,
    clear,
    setOnlineFromFriendList,
    markOnline,
    forgetUser,
    applyPresenceEvent,
    isFriendOnline,
    friendPresence,
    publishPresence,
    publishPresenceIfChanged,
    forgetPublished,
  };
}

export type NakamaPresence = ReturnType<typeof createNakamaPresence>;
