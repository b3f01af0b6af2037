// Other players' avatar pictures, fetched from the game server in batches.
import { defineStore } from 'pinia';
import { computed, reactive, watch } from 'vue';
import { useNakamaState, type User } from './nakama-state';
import { useAppState } from '../app-state/app-state';

const avatarTimings = { batchDelayMs: 30, batchSize: 100, retryAfterMs: 60_000 };

const uuidPattern = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

const trimmedOrNull = (value: unknown): string | null =>
  typeof value === 'string' && value.trim() !== '' ? value.trim() : null;

export const useAvatars = defineStore('avatars', () => {
  const nakama = useNakamaState();
  const appState = useAppState();
  const urls = reactive(new Map<string, string | null>());
  const waiting = new Set<string>();
  const fetching = new Set<string>();
  const failedAt = new Map<string, number>();
  let timer: ReturnType<typeof setTimeout> | null = null;

  const selfUrl = computed(() => trimmedOrNull(appState.userProfile?.['avatarUrl']));

  function prime(userId: string, url: string | null | undefined): void {
    if (userId === '') return;
    urls.set(userId, trimmedOrNull(url));
  }

  function arm(): void {
    timer ??= setTimeout(() => {
      timer = null;
      void flush();
    }, avatarTimings.batchDelayMs);
  }

  async function fetchSlice(slice: string[]): Promise<void> {
    for (const id of slice) fetching.add(id);
    try {
      const users = await nakama.getUsersByIds(slice);
      if (users === null) {
        for (const id of slice) waiting.add(id);
        return;
      }
      const seen = new Set<string>();
      for (const user of users) {
        if (user.id === undefined) continue;
        seen.add(user.id);
        prime(user.id, user.avatar_url);
      }
      for (const id of slice) if (!seen.has(id)) urls.set(id, null);
    } catch {
      const now = Date.now();
      for (const id of slice) failedAt.set(id, now);
    } finally {
      for (const id of slice) fetching.delete(id);
    }
  }

  async function flush(): Promise<void> {
    if (nakama.nakamaUserId === null || waiting.size === 0) return;
    const ids = Array.from(waiting);
    waiting.clear();
    const slices: string[][] = [];
    for (let i = 0; i < ids.length; i += avatarTimings.batchSize) {
      slices.push(ids.slice(i, i + avatarTimings.batchSize));
    }
    await Promise.all(slices.map(fetchSlice));
  }

  function urlFor(userId: string | null | undefined): string | null {
    if (!userId) return null;
    if (userId === nakama.nakamaUserId) return selfUrl.value;
    if (urls.has(userId)) return urls.get(userId) ?? null;
    const failed = failedAt.get(userId);
    const recentlyFailed = failed !== undefined && Date.now() - failed < avatarTimings.retryAfterMs;
    if (
      !waiting.has(userId) &&
      !fetching.has(userId) &&
      uuidPattern.test(userId) &&
      !recentlyFailed
    ) {
      waiting.add(userId);
      arm();
    }
    return null;
  }

  function primeUsers(users: (User | undefined)[]): void {
    for (const user of users) if (user?.id !== undefined) prime(user.id, user.avatar_url);
  }

  watch(
    () => nakama.friends,
    (friends) => {
      primeUsers(friends.map((friend) => friend.user));
    },
    { immediate: true },
  );
  watch(
    () => nakama.friendUserSearchResults,
    (found) => {
      primeUsers(found);
    },
  );
  watch(
    () => nakama.nakamaUserId,
    (id) => {
      if (id !== null && waiting.size > 0) arm();
    },
  );

  return { urlFor, selfUrl, prime };
});
