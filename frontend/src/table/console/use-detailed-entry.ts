// A catalogue table's detailed entry, asked once its catalogue id is known.
import { useQuery } from '@tanstack/vue-query';
import { computed, toValue, type MaybeRefOrGetter } from 'vue';
import { api } from '../../api/client';
import { queryClient } from '../../api/query-client';
import { detailedRecord } from './table-page';

export function useDetailedEntry(gameId: MaybeRefOrGetter<number | null | undefined>) {
  const id = computed(() => toValue(gameId) ?? null);
  const query = useQuery(
    computed(() => ({
      ...api.queryOptions('v1.games.show', { params: { id: id.value ?? 0 } }),
      enabled: id.value !== null,
    })),
    queryClient,
  );
  return computed(() => detailedRecord(query.data.value));
}
