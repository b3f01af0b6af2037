// The codes of the catalogue's recent tables, in the server's order.
import { useQuery } from '@tanstack/vue-query';
import { computed } from 'vue';
import { api } from '../../api/client';
import { queryClient } from '../../api/query-client';

export function recentCodesOf(reply: unknown): string[] {
  const list = Array.isArray(reply) ? reply : (reply as { data?: unknown } | null)?.data;
  if (!Array.isArray(list)) return [];
  return list.flatMap((row) => {
    const code = (row as { code?: unknown } | null)?.code;
    return typeof code === 'string' && code !== '' ? [code] : [];
  });
}

export function useRecentCodes() {
  const query = useQuery(api.queryOptions('v1.games.recent'), queryClient);
  return {
    codes: computed(() => recentCodesOf(query.data.value)),
    isLoading: query.isPending,
  };
}
