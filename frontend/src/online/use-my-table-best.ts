// The player's best result on a table, read once per player and table and shared.
import { computed, reactive, toValue, watch, type MaybeRefOrGetter } from 'vue';
import { createSingleFlight } from '../lib/single-flight';
import { formatLeaderboardScore, rankOf } from './leaderboard-rows';
import { useNakamaState } from './nakama-state';

type TableBestState = 'loading' | 'ranked' | 'unranked' | 'hidden';

interface Entry {
  state: 'ranked' | 'unranked' | 'hidden';
  best: { score: string; rank: number } | null;
}

const entries = reactive(new Map<string, Entry>());
const reading = createSingleFlight();

const keyOf = (userId: string, tableCode: string) => `${userId}:${tableCode}`;

// Forgets the entry so that the next look reads the board again (after a game).
export function invalidateMyTableBest(userId: string, tableCode: string): void {
  entries.delete(keyOf(userId, tableCode));
}

interface Target {
  key: string;
  user: string;
  code: string;
}

function targetOf(
  nakama: ReturnType<typeof useNakamaState>,
  code: string | null | undefined,
): Target | null {
  const user = nakama.connectedUserId;
  return code && user ? { key: keyOf(user, code), user, code } : null;
}

function readEntry(nakama: ReturnType<typeof useNakamaState>, target: Target): Promise<void> {
  return reading.run(target.key, async () => {
    try {
      const records = await nakama.getLeaderboardRecordsAroundOwner(target.code, target.user, 5);
      const own = records.find((r) => r.owner_id === target.user);
      const rank = rankOf(own);
      entries.set(
        target.key,
        rank !== null
          ? { state: 'ranked', best: { score: formatLeaderboardScore(own?.score), rank } }
          : { state: 'unranked', best: null },
      );
    } catch {
      if (!entries.has(target.key)) entries.set(target.key, { state: 'hidden', best: null });
    }
  });
}

// Reads the player's best on a table ahead of the page that shows it, once per player and table;
// resolves once it is known.
export function readMyTableBestAhead(tableCode: string): Promise<void> {
  const nakama = useNakamaState();
  const target = targetOf(nakama, tableCode);
  if (target === null || entries.has(target.key)) return Promise.resolve();
  return readEntry(nakama, target);
}

export function useMyTableBest(tableCode: MaybeRefOrGetter<string | null | undefined>) {
  const nakama = useNakamaState();
  const key = computed(() => targetOf(nakama, toValue(tableCode)));

  watch(
    () => [key.value?.key, key.value ? entries.has(key.value.key) : false] as const,
    () => {
      const target = key.value;
      if (target !== null && !entries.has(target.key)) void readEntry(nakama, target);
    },
    { immediate: true },
  );

  const state = computed<TableBestState>(() => {
    const target = key.value;
    if (target === null) return 'hidden';
    return entries.get(target.key)?.state ?? 'loading';
  });
  const best = computed(() => {
    const target = key.value;
    return target === null ? null : (entries.get(target.key)?.best ?? null);
  });
  return { state, best };
}
