// The player's best score on the focused table, asked once the focus has rested on it.
import { useQuery, type QueryClient } from '@tanstack/vue-query';
import { computed, onScopeDispose, ref, watch } from 'vue';
import { rankOf, type LeaderboardRecord } from '../../online';
import type { BestScore } from './home-rules';

export const bestScoreDelayMs = 250;
const bestScoreStaleMs = 60_000;
const bestScoreKeepMs = 30 * 60_000;

export const bestScoreKey = (player: string, code: string) =>
  ['console-home', 'best-score', player, code] as const;

interface BestScoreSource {
  code: () => string | null;
  player: () => string | null;
  /** The records around the player on the table's board. */
  fetchRecords: (code: string, player: string, limit: number) => Promise<LeaderboardRecord[]>;
  client: QueryClient;
}

// The player's own record with a rank gives the score; anything else, none.
export function ownScore(records: readonly LeaderboardRecord[], player: string): number | null {
  const own = records.find((record) => record.owner_id === player);
  return rankOf(own) === null ? null : (own?.score ?? 0);
}

export function useHomeBestScore(source: BestScoreSource) {
  // The table asked for: the focused one once the wait is over, or at once when cached.
  const asked = ref<string | null>(null);
  let timer: ReturnType<typeof setTimeout> | undefined;

  watch(
    () => [source.code(), source.player()] as const,
    ([code, player]) => {
      clearTimeout(timer);
      if (code === null || player === null) {
        asked.value = null;
        return;
      }
      if (source.client.getQueryData(bestScoreKey(player, code)) !== undefined) {
        asked.value = code;
        return;
      }
      asked.value = null;
      timer = setTimeout(() => {
        asked.value = code;
      }, bestScoreDelayMs);
    },
    { immediate: true },
  );
  onScopeDispose(() => {
    clearTimeout(timer);
  });

  const query = useQuery(
    computed(() => {
      const code = asked.value ?? '';
      const player = source.player() ?? '';
      return {
        queryKey: bestScoreKey(player, code),
        queryFn: async () => ({
          score: ownScore(await source.fetchRecords(code, player, 5), player),
        }),
        enabled: code !== '' && player !== '',
        staleTime: bestScoreStaleMs,
        gcTime: bestScoreKeepMs,
      };
    }),
    source.client,
  );

  const best = computed<BestScore>(() => {
    const answer = query.data.value;
    if (asked.value === null || asked.value !== source.code() || answer === undefined) {
      return { status: 'pending' };
    }
    return { status: 'known', score: answer.score };
  });
  return { best };
}
