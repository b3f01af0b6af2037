// The paged leaderboard around the player (or its compact form), with a cache of shown
// rows, a request number so that only the newest answer lands, and polling while the page is seen.
import {
  computed,
  getCurrentInstance,
  onBeforeUnmount,
  onMounted,
  ref,
  shallowRef,
  toValue,
  watch,
  type MaybeRefOrGetter,
} from 'vue';
import {
  buildCompactRows,
  clampPageSize,
  formatLeaderboardScore,
  LruCache,
  pageBounds,
  pagePivot,
  rankOf,
  selectPage,
  type DisplayRow,
  type LeaderboardRecord,
} from './leaderboard-rows';
import { useNakamaState } from './nakama-state';
import { motionState } from '../ui/motion';

export type LeaderboardVariant = 'compact' | 'around';

export interface SoloLeaderboardOptions {
  gameCode?: MaybeRefOrGetter<string | null | undefined>;
  leaderboardId?: MaybeRefOrGetter<string | null | undefined>;
  variant?: MaybeRefOrGetter<LeaderboardVariant | undefined>;
  pageSize?: MaybeRefOrGetter<number | undefined>;
  pollMs?: number;
}

interface Paging {
  page: number;
  hasNext: boolean;
  playerPage: number | null;
  window: LeaderboardRecord[];
}

interface CachedRows {
  rows: DisplayRow[];
  paging?: Paging;
}

interface AroundResult extends Paging {
  rows: DisplayRow[];
}

const cache = new LruCache<CachedRows>(200);

function leaderboardCacheKey(
  variant: LeaderboardVariant,
  leaderboardId: string,
  ownerId: string,
  pageSize: number,
): string {
  return `${variant}:${leaderboardId}:${ownerId}:${String(pageSize)}`;
}

export function useSoloLeaderboardData(options: SoloLeaderboardOptions) {
  const nakama = useNakamaState();
  const leaderboardId = computed(() => {
    const explicit = toValue(options.leaderboardId);
    if (explicit) return explicit;
    const code = toValue(options.gameCode);
    return code ? `global_${code}` : null;
  });
  const variant = computed<LeaderboardVariant>(() => toValue(options.variant) ?? 'compact');
  const size = computed(() => clampPageSize(toValue(options.pageSize)));
  const ownerId = computed(() => nakama.nakamaUserId);
  const username = computed(
    () => nakama.userProfile?.username ?? nakama.nakamaUser?.user?.username ?? '',
  );
  const pollMs = options.pollMs ?? 5000;

  const displayRows = shallowRef<DisplayRow[]>([]);
  const isLoading = ref(false);
  const isPaging = ref(false);
  const loaded = ref(false);
  const page = ref(0);
  const hasNext = ref(false);
  const playerPage = ref<number | null>(null);
  let pageWindow: LeaderboardRecord[] = [];
  let requestNumber = 0;
  let inFlight = 0;

  const isAroundVariant = computed(() => variant.value === 'around');
  const onPlayerPage = computed(() => playerPage.value !== null && playerPage.value === page.value);

  const toRow = (record: LeaderboardRecord): DisplayRow => ({
    kind: 'record',
    record,
    isCurrentPlayer: record.owner_id === ownerId.value,
  });
  const unranked = (): DisplayRow => ({ kind: 'unranked_player', username: username.value });

  async function around(id: string, owner: string): Promise<LeaderboardRecord[]> {
    return nakama.getLeaderboardRecordsAroundOwnerById(id, owner, 2 * size.value + 1);
  }

  async function loadPlayerPage(id: string, owner: string): Promise<AroundResult> {
    const list = await around(id, owner);
    const rank = rankOf(list.find((r) => r.owner_id === owner));
    if (rank === null) {
      const top = await nakama.getLeaderboardRecordsById(id, size.value + 1);
      const selection = selectPage(top, 0, size.value);
      const rows = selection.rows.map(toRow);
      if (rows.length > 0) rows.push(unranked());
      return { page: 0, hasNext: selection.hasNext, playerPage: null, window: top, rows };
    }
    const wanted = Math.floor((rank - 1) / size.value);
    const selection = selectPage(list, wanted, size.value);
    return {
      page: wanted,
      hasNext: selection.hasNext,
      playerPage: wanted,
      window: list,
      rows: selection.rows.map(toRow),
    };
  }

  async function loadOtherPage(
    id: string,
    owner: string,
    wanted: number,
  ): Promise<AroundResult | null> {
    let records: LeaderboardRecord[];
    let selection;
    if (wanted === 0) {
      records = await nakama.getLeaderboardRecordsById(id, size.value + 1);
      selection = selectPage(records, 0, size.value);
    } else {
      const pivot = pagePivot(pageWindow, wanted, size.value);
      if (pivot?.owner_id === undefined) return null;
      records = await around(id, pivot.owner_id);
      selection = selectPage(records, wanted, size.value);
      if (!selection.complete) {
        const next = pagePivot(records, wanted, size.value);
        if (next?.owner_id !== undefined && next.owner_id !== pivot.owner_id) {
          records = await around(id, next.owner_id);
          selection = selectPage(records, wanted, size.value);
        }
      }
    }
    if (selection.rows.length === 0) return null;
    const rows = selection.rows.map(toRow);
    const ownRank = rankOf(records.find((r) => r.owner_id === owner));
    let knownPlayerPage = playerPage.value;
    if (ownRank !== null) knownPlayerPage = Math.floor((ownRank - 1) / size.value);
    if (wanted === 0 && ownRank === null && knownPlayerPage === null) rows.push(unranked());
    return {
      page: wanted,
      hasNext: selection.hasNext,
      playerPage: knownPlayerPage,
      window: records,
      rows,
    };
  }

  function applyPaging(result: AroundResult): void {
    page.value = result.page;
    hasNext.value = result.hasNext;
    pageWindow = result.window;
    displayRows.value = result.rows;
    if (result.playerPage !== null) playerPage.value = result.playerPage;
  }

  async function load(kind: 'player' | 'page' | 'refresh', wantedPage?: number): Promise<void> {
    const id = leaderboardId.value;
    const owner = ownerId.value;
    // Offline every read is empty: a refresh keeps the rows shown, a first load shows
    // none rather than the player as unranked.
    if (kind === 'refresh' && !nakama.isConnected) return;
    if (id === null || owner === null || !nakama.isConnected) {
      displayRows.value = [];
      isLoading.value = false;
      loaded.value = true;
      return;
    }
    requestNumber += 1;
    const mine = requestNumber;
    inFlight += 1;
    const key = leaderboardCacheKey(variant.value, id, owner, size.value);
    if (kind !== 'refresh' && loaded.value) {
      isPaging.value = true;
    } else if (!loaded.value) {
      const hit = cache.get(key);
      if (hit !== undefined) {
        displayRows.value = hit.rows;
        if (hit.paging) applyPaging({ ...hit.paging, rows: hit.rows });
        loaded.value = true;
      } else {
        isLoading.value = true;
      }
    }
    try {
      if (variant.value === 'compact') {
        const [top, near] = await Promise.all([
          nakama.getLeaderboardRecordsById(id, 7),
          nakama.getLeaderboardRecordsAroundOwnerById(id, owner, 5),
        ]);
        const rows = buildCompactRows(top, near, owner, username.value);
        cache.set(key, { rows });
        if (mine === requestNumber) displayRows.value = rows;
        return;
      }
      let result: AroundResult;
      if (kind === 'player' || (kind === 'refresh' && onPlayerPage.value)) {
        result = await loadPlayerPage(id, owner);
        cache.set(key, {
          rows: result.rows,
          paging: {
            page: result.page,
            hasNext: result.hasNext,
            playerPage: result.playerPage,
            window: result.window,
          },
        });
      } else {
        result =
          (await loadOtherPage(id, owner, wantedPage ?? page.value)) ??
          (await loadPlayerPage(id, owner));
      }
      if (mine === requestNumber) applyPaging(result);
    } catch {
      // The rows stay as they were; before the first load they stay empty.
    } finally {
      inFlight -= 1;
      if (mine === requestNumber) {
        isLoading.value = false;
        isPaging.value = false;
        loaded.value = true;
      }
    }
  }

  // A refresh never overlaps a running request.
  async function refresh(): Promise<void> {
    if (inFlight > 0) return;
    await load('refresh');
  }

  watch(
    [leaderboardId, variant, size, ownerId],
    () => {
      page.value = 0;
      hasNext.value = false;
      playerPage.value = null;
      pageWindow = [];
      displayRows.value = [];
      loaded.value = false;
      void load('player');
    },
    { immediate: true },
  );

  let paused = false;
  let timer: ReturnType<typeof setInterval> | null = null;
  if (getCurrentInstance() !== null) {
    onMounted(() => {
      // While a game runs or the window is hidden nobody sees the rows: the next tick after
      // that refreshes them.
      timer = setInterval(() => {
        if (!paused && motionState.value !== 'stopped') void refresh();
      }, pollMs);
    });
    onBeforeUnmount(() => {
      if (timer !== null) clearInterval(timer);
      timer = null;
    });
  }

  const canGoPrev = computed(() => isAroundVariant.value && page.value > 0);
  const canGoNext = computed(() => isAroundVariant.value && hasNext.value);
  const canGoToPlayer = computed(
    () => isAroundVariant.value && playerPage.value !== null && playerPage.value !== page.value,
  );
  const pageRanks = computed(() => {
    const ranks = displayRows.value
      .map((row) => (row.kind === 'record' ? rankOf(row.record) : null))
      .filter((rank): rank is number => rank !== null);
    return ranks.length === 0 ? null : { first: Math.min(...ranks), last: Math.max(...ranks) };
  });

  return {
    displayRows,
    isLoading,
    isPaging,
    isAroundVariant,
    canGoPrev,
    canGoNext,
    canGoToPlayer,
    pageRanks,
    page,
    pageRange: (p: number) => pageBounds(p, size.value),
    goPrev: () => (canGoPrev.value ? load('page', page.value - 1) : Promise.resolve()),
    goNext: () => (canGoNext.value ? load('page', page.value + 1) : Promise.resolve()),
    goToTop: () => (canGoPrev.value ? load('page', 0) : Promise.resolve()),
    goToPlayer: () => (isAroundVariant.value ? load('player') : Promise.resolve()),
    pause: () => {
      paused = true;
    },
    resume: () => {
      paused = false;
    },
    refresh,
    formatScore: formatLeaderboardScore,
  };
}
