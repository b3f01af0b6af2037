// Creating and joining matches, inviting friends, and the life of the lobby views. A
// private match's join code stays in the match store: no route carries it, so neither the
// page analytics nor the crash reports' breadcrumbs see it.
import { computed, onMounted, onUnmounted, ref, watch } from 'vue';
import { useRoute, useRouter, type Router } from 'vue-router';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import { toast, useNakamaState, type Friend } from '../online';
import { useAppState } from '../app-state/app-state';
import { installSeam } from './install-seam';
import type { TableName } from './match-texts';
import { useOnlineMatchStore } from './online-match-store';
import { useOnlinePlay } from './use-online-play';

const matchRouteNames = new Set(['nakama-match', 'console-match']);

export interface CreateMatchForm {
  isPublic: boolean;
  gameName: string;
  tableCode: string;
  durationMinutes: number;
  maxPlayers: number;
}

export interface JoinTarget {
  matchId: string;
  tableCode?: string | null;
  tableName?: string | null;
  joinCode?: string | null;
}

export type JoinResult =
  | { status: 'joined' | 'already_in_match' | 'declined_install' }
  | { status: 'error'; message: string };

const matchRoute = (matchId: string) => ({ name: 'nakama-match', params: { match_id: matchId } });

const isInstalled = (code: string) =>
  useAppState().installationManifest.some((entry) => entry.code === code);

export async function createAndJoinMatch(
  form: CreateMatchForm,
  router: Router,
): Promise<{ matchId: string; joinCode: string | null }> {
  const nakama = useNakamaState();
  const store = useOnlineMatchStore();
  const gameName = form.gameName.trim();
  const answer = await nakama.createMatchRpc({
    is_public: form.isPublic,
    ...(gameName !== '' ? { game_name: gameName } : {}),
    table_code: form.tableCode,
    duration_minutes: form.durationMinutes,
    max_players: form.maxPlayers,
  });
  const matchId = typeof answer['match_id'] === 'string' ? answer['match_id'] : '';
  if (matchId === '') throw new Error('Invalid create_match_rpc response');
  const code =
    !form.isPublic && typeof answer['join_code'] === 'string' && answer['join_code'] !== ''
      ? answer['join_code']
      : null;
  store.enterMatch(matchId, code);
  try {
    await nakama.joinMatch(matchId, { joinCode: code });
  } catch (error) {
    store.resetMatchState();
    throw error;
  }
  store.enterMatch(matchId, code);
  await router.push(matchRoute(matchId));
  return { matchId, joinCode: code };
}

export async function joinOnlineMatch(
  target: JoinTarget,
  router: Router,
  { force = false }: { force?: boolean } = {},
): Promise<JoinResult> {
  const nakama = useNakamaState();
  const store = useOnlineMatchStore();
  if (store.isInMatch && store.matchId !== target.matchId) {
    if (!force) return { status: 'already_in_match' };
    await useOnlinePlay().cleanupPlay('user_leave');
    await store.leaveMatchAndReset();
  }
  try {
    const code = target.tableCode?.trim() ?? '';
    if (code !== '' && !isInstalled(code)) {
      const answer = await installSeam.promptInstallTable(code, {
        ...(target.tableName ? { tableName: target.tableName } : {}),
      });
      if (answer === 'declined' || !isInstalled(code)) return { status: 'declined_install' };
    }
    const joinCode = target.joinCode?.trim() || null;
    store.enterMatch(target.matchId, joinCode);
    await nakama.joinMatch(target.matchId, { joinCode });
    await router.push(matchRoute(target.matchId));
    return { status: 'joined' };
  } catch (error) {
    // A refused join (full, wrong code, gone) leaves no match behind.
    if (store.matchId === target.matchId) store.resetMatchState();
    return { status: 'error', message: errorToText(error) };
  }
}

function friendName(friend: Friend): string {
  return friend.user?.username || friend.user?.display_name || friend.user?.id || '?';
}

export function useMatchInvite(matchId: () => string | null) {
  const nakama = useNakamaState();
  const store = useOnlineMatchStore();
  const busyId = ref<string | null>(null);
  const sentIds = ref<string[]>([]);

  const invitableFriends = computed(() => {
    const inMatch = new Set(store.players.map((p) => p.user_id));
    return nakama.friends.filter((friend) => {
      const id = friend.user?.id;
      return (
        id !== undefined &&
        (friend.state ?? 0) === 0 &&
        nakama.isFriendOnline(id, friend.user?.online === true) &&
        !inMatch.has(id)
      );
    });
  });

  async function invite(friend: Friend): Promise<void> {
    const id = friend.user?.id;
    const match = matchId();
    if (id === undefined || match === null) return;
    busyId.value = id;
    const name = friendName(friend);
    try {
      const results = await nakama.inviteToMatch(match, [id]);
      const status = results.find((r) => r.user_id === id)?.status ?? results[0]?.status;
      if (status === 'sent' || status === 'already_invited') {
        if (!sentIds.value.includes(id)) sentIds.value = [...sentIds.value, id];
        if (status === 'sent') toast.success(t('match.invite.sentToast', { name: name }));
      } else if (status === 'already_in_match') {
        toast.info(t('match.invite.alreadyInMatch', { name: name }));
      } else {
        toast.error(t('match.invite.failed', { name: name }));
      }
    } catch (error) {
      toast.error(errorToText(error));
    } finally {
      busyId.value = null;
    }
  }

  function reset(): void {
    sentIds.value = [];
    busyId.value = null;
  }

  return { invitableFriends, busyId, sentIds, invite, reset };
}

export function useMatchLobbyLifecycle() {
  const route = useRoute();
  const router = useRouter();
  const nakama = useNakamaState();
  const store = useOnlineMatchStore();
  const play = useOnlinePlay();
  const joinError = ref<string | null>(null);
  const leaving = ref(false);
  const readyBusy = ref(false);
  const tables = ref<TableName[]>([]);
  const routeMatchId = String(route.params['match_id'] ?? '');

  async function loadTables(): Promise<void> {
    try {
      tables.value = nakama.isConnected ? await nakama.listTables() : [];
    } catch {
      tables.value = [];
    }
  }

  async function join(): Promise<void> {
    const stored = store.matchId === routeMatchId ? store.joinCode : null;
    const code = stored?.trim().toUpperCase() || null;
    joinError.value = null;
    store.enterMatch(routeMatchId, code);
    try {
      if (!nakama.isConnected) throw new Error(t('match.servicesNotConnected'));
      await nakama.joinMatch(routeMatchId, { joinCode: code });
      if (code !== null) store.joinCode = code;
    } catch (error) {
      const text = errorToText(error);
      store.resetMatchState();
      joinError.value = text;
      store.joinError = text;
    }
  }

  onMounted(() => {
    void loadTables();
    // Joined already when the socket is in this match, even before its first snapshot
    // (a match just made or joined from the index).
    const held =
      store.matchId === routeMatchId &&
      !store.hasLeftMatch &&
      (store.lastSnapshot !== null || nakama.activeMatchId === routeMatchId);
    if (!held) void join();
  });

  watch(
    () => [store.phase, store.settings.table_code] as const,
    ([phase, code]) => {
      if (phase !== 'LOBBY' || !code || isInstalled(code)) return;
      const name = tables.value.find((table) => table.code === code)?.name ?? code;
      void installSeam.promptInstallTable(code, { tableName: name });
    },
    { immediate: true },
  );

  async function onLeave(): Promise<void> {
    leaving.value = true;
    try {
      installSeam.clearDismissedCodes();
      await play.cleanupPlay('user_leave');
      await store.leaveMatchAndReset();
    } finally {
      leaving.value = false;
    }
    await router.push({ name: 'main-play', query: { mode: 'online' } });
  }

  async function toggleReady(): Promise<void> {
    if (readyBusy.value) return;
    readyBusy.value = true;
    try {
      await store.sendReady(store.selfPlayer?.ready !== true);
    } catch (error) {
      toast.error(errorToText(error));
    } finally {
      readyBusy.value = false;
    }
  }

  // A route view unmounts once the router is on the next route.
  onUnmounted(() => {
    const to = router.currentRoute.value;
    if (
      typeof to.name === 'string' &&
      matchRouteNames.has(to.name) &&
      String(to.params['match_id'] ?? '') === routeMatchId
    )
      return;
    if (store.matchId !== routeMatchId || leaving.value) return;
    installSeam.clearDismissedCodes();
    void store.leaveMatchAndReset().then(() => play.cleanupPlay('view_unmount'));
  });

  return { joinError, leaving, readyBusy, tables, onLeave, toggleReady };
}
