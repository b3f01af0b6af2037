// The online tab's public matches: read when the tab opens, then every 5 s while it shows
// and the connection holds; one read at a time, a failure empties the list.
import { onScopeDispose, ref, shallowRef, watch } from 'vue';
import type { TableName } from '../../match';
import { publicMatchesLimit, publicMatchesRefreshMs, type PublicMatchRow } from './library-rules';

interface PublicMatchesSource {
  shown: () => boolean;
  connected: () => boolean;
  listMatches: (limit: number, cursor: string) => Promise<PublicMatchRow[]>;
  listTables: () => Promise<TableName[]>;
}

export function usePublicMatches(source: PublicMatchesSource) {
  const matches = shallowRef<PublicMatchRow[]>([]);
  const tables = shallowRef<TableName[]>([]);
  const loading = ref(false);
  let timer: ReturnType<typeof setInterval> | null = null;

  async function refresh(): Promise<void> {
    if (loading.value) return;
    loading.value = true;
    try {
      const [list, serverTables] = await Promise.all([
        source.listMatches(publicMatchesLimit, ''),
        tables.value.length > 0 ? Promise.resolve(null) : source.listTables().catch(() => null),
      ]);
      matches.value = list;
      if (serverTables !== null && serverTables.length > 0) tables.value = serverTables;
    } catch {
      matches.value = [];
    } finally {
      loading.value = false;
    }
  }

  function stop(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }

  watch(
    () => source.shown() && source.connected(),
    (running) => {
      stop();
      if (!running) return;
      void refresh();
      timer = setInterval(() => void refresh(), publicMatchesRefreshMs);
    },
    { immediate: true },
  );
  onScopeDispose(stop);

  return { matches, tables, loading, refresh };
}
