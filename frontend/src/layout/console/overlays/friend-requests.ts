// Which received friend requests are new since the friend list was last looked at.
import { watch, type WatchStopHandle } from 'vue';
import type { Friend } from '../../../online';
import { FriendState } from '../../../social';

interface FriendRequest {
  id: string;
  name: string;
}

function receivedRequests(friends: readonly Friend[]): FriendRequest[] {
  return friends.flatMap((friend) => {
    const id = friend.user?.id;
    if ((friend.state ?? 0) !== FriendState.INVITE_RECEIVED || id === undefined) return [];
    return [{ id, name: friend.user?.username || '?' }];
  });
}

// recorded null: the first look, which only records.
export function newRequests(
  recorded: ReadonlySet<string> | null,
  friends: readonly Friend[],
): { recorded: Set<string>; fresh: FriendRequest[] } {
  const requests = receivedRequests(friends);
  const fresh = recorded === null ? [] : requests.filter((request) => !recorded.has(request.id));
  return { recorded: new Set(requests.map((request) => request.id)), fresh };
}

export interface FriendListView {
  friends: readonly Friend[];
  connected: boolean;
  loading: boolean;
  userId: string | null;
}

// Calls notify once for each request received after the first look at a loaded list; a
// list is loaded once connected and no refresh runs. Another user starts over.
export function watchFriendRequests(
  view: () => FriendListView,
  notify: (request: FriendRequest) => void,
): WatchStopHandle {
  let recorded: Set<string> | null = null;
  let user: string | null = null;
  return watch(
    view,
    (current) => {
      if (current.userId !== user) {
        user = current.userId;
        recorded = null;
      }
      if (!current.connected || current.loading) return;
      const seen = newRequests(recorded, current.friends);
      recorded = seen.recorded;
      for (const request of seen.fresh) notify(request);
    },
    { immediate: true },
  );
}
