// The online match index: join by code, friends' matches and public matches.
import { computed, onBeforeUnmount, ref, watch } from 'vue';
import { useRouter, type Router } from 'vue-router';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import { isPlayingPresence, useNakamaState, type Friend, type PresenceStatus } from '../online';
import { useAppState } from '../app-state/app-state';
import { joinOnlineMatch, type JoinTarget } from './lobby';
import type { TableName } from './match-texts';
import { useOnlineMatchStore } from './online-match-store';

export const joinCodeMaxLength = 8;
const joinCodeMinLength = 4;
const publicMatchesRefreshMs = 15_000;

export interface PublicMatch {
  match_id: string;
  table_code: string;
  game_name: string;
  player_count: number;
  max_players: number;
}

interface FriendMatch {
  userId: string;
  username: string;
  matchId: string;
  state: 'match' | 'lobby';
  tableCode: string;
  tableName: string;
}

export const normalizeJoinCode = (raw: string) => raw.trim().toUpperCase();

export function canJoinByCode(raw: string, connected: boolean, joining: boolean): boolean {
  const code = normalizeJoinCode(raw);
  return (
    connected && !joining && code.length >= joinCodeMinLength && code.length <= joinCodeMaxLength
  );
}

// The name a table goes by: the game server's list, else the installed table, else its code.
export function tableDisplayName(
  code: string,
  serverTables: readonly TableName[],
  installed: readonly TableName[],
): string {
  return (
    serverTables.find((table) => table.code === code)?.name ||
    installed.find((table) => table.code === code)?.name ||
    code
  );
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const count = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function publicMatchesOf(answer: unknown): PublicMatch[] {
  const list = (answer as { matches?: unknown } | null)?.matches;
  if (!Array.isArray(list)) return [];
  return list
    .filter((row): row is Record<string, unknown> => typeof row === 'object' && row !== null)
    .map((row) => ({
      match_id: text(row['match_id']),
      table_code: text(row['table_code']),
      game_name: text(row['game_name']),
      player_count: count(row['player_count']),
      max_players: count(row['max_players']),
    }))
    .filter((row) => row.match_id !== '');
}

export const isMatchFull = (match: PublicMatch) =>
  match.max_players > 0 && match.player_count >= match.max_players;

// A custom title shows the table's name under it; without one the table's name is the title.
export function publicMatchTitle(match: PublicMatch, tableName: string, unnamed: string) {
  const custom = match.game_name.trim();
  if (custom !== '') return { title: custom, subtitle: tableName };
  return { title: tableName || unnamed, subtitle: '' };
}

export interface FriendLike {
  userId: string;
  username: string;
  mutual: boolean;
  online: boolean;
  presence: PresenceStatus | null;
}

export function friendMatchesOf(
  friends: readonly FriendLike[],
  currentMatchId: string | null,
  nameOf: (code: string) => string,
): FriendMatch[] {
  const rows: FriendMatch[] = [];
  for (const friend of friends) {
    const presence = friend.presence;
    if (!friend.mutual || !friend.online || !presence) continue;
    if (presence.state !== 'match' && presence.state !== 'lobby') continue;
    const matchId = presence.matchId ?? '';
    if (matchId === '' || matchId === currentMatchId) continue;
    const tableCode = presence.tableCode ?? '';
    rows.push({
      userId: friend.userId,
      username: friend.username,
      matchId,
      state: presence.state,
      tableCode,
      tableName: tableCode === '' ? '' : nameOf(tableCode),
    });
  }
  return rows;
}

export function friendLikes(
  friends: readonly Friend[],
  isOnline: (id: string, fallback: boolean) => boolean,
  presenceOf: (id: string) => PresenceStatus | null,
): FriendLike[] {
  const rows: FriendLike[] = [];
  for (const friend of friends) {
    const id = friend.user?.id;
    if (!id) continue;
    rows.push({
      userId: id,
      username: friend.user?.username || friend.user?.display_name || id,
      mutual: (friend.state ?? 0) === 0,
      online: isOnline(id, friend.user?.online === true),
      presence: presenceOf(id),
    });
  }
  return rows;
}

export const countFriendsPlaying = (friends: readonly FriendLike[]) =>
  friends.filter((f) => f.mutual && f.online && isPlayingPresence(f.presence)).length;

// Resolves a code and joins its match; the lobby takes the code from the match store.
export async function joinByCode(raw: string, router: Router): Promise<void> {
  const nakama = useNakamaState();
  const store = useOnlineMatchStore();
  const code = normalizeJoinCode(raw);
  const matchId = await nakama.resolveMatchCode(code);
  if (!matchId) throw new Error('no match for this code');
  store.enterMatch(matchId, code);
  try {
    await nakama.joinMatch(matchId, { joinCode: code });
  } catch (error) {
    // A refused join leaves no match behind.
    store.resetMatchState();
    throw error;
  }
  await router.push({ name: 'nakama-match', params: { match_id: matchId } });
}

export function useJoinOnlineMatch() {
  const router = useRouter();
  const joiningId = ref<string | null>(null);
  const error = ref<string | null>(null);

  async function join(target: JoinTarget): Promise<void> {
    if (joiningId.value !== null) return;
    joiningId.value = target.matchId;
    error.value = null;
    try {
      const result = await joinOnlineMatch(target, router);
      if (result.status === 'error') error.value = result.message;
      else if (result.status === 'already_in_match') error.value = t('match.join.alreadyInMatch');
    } finally {
      joiningId.value = null;
    }
  }

  return { joiningId, error, join };
}

export function useMatchIndex() {
  const nakama = useNakamaState();
  const appState = useAppState();
  const store = useOnlineMatchStore();
  const router = useRouter();
  const serverTables = ref<TableName[]>([]);
  const publicMatches = ref<PublicMatch[]>([]);
  const publicError = ref<string | null>(null);
  const publicLoading = ref(false);
  const code = ref('');
  const codeJoining = ref(false);
  const codeError = ref<string | null>(null);
  const joiner = useJoinOnlineMatch();

  const installedNames = computed<TableName[]>(() =>
    appState.installationManifest.map((entry) => ({ code: entry.code, name: entry.name })),
  );
  const nameOf = (tableCode: string) =>
    tableDisplayName(tableCode, serverTables.value, installedNames.value);

  async function loadTables(): Promise<void> {
    try {
      serverTables.value = await nakama.listTables();
    } catch {
      serverTables.value = [];
    }
  }

  async function loadPublicMatches(): Promise<void> {
    if (publicLoading.value || !nakama.isConnected) return;
    publicLoading.value = true;
    try {
      publicMatches.value = publicMatchesOf(await nakama.listPublicMatches(20, ''));
      publicError.value = null;
    } catch (error) {
      publicMatches.value = [];
      publicError.value = errorToText(error);
    } finally {
      publicLoading.value = false;
    }
  }

  let timer: ReturnType<typeof setInterval> | null = null;
  function stopTimer(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
  }
  watch(
    () => nakama.isConnected,
    (connected) => {
      stopTimer();
      if (!connected) return;
      void loadTables();
      void loadPublicMatches();
      timer = setInterval(() => void loadPublicMatches(), publicMatchesRefreshMs);
    },
    { immediate: true },
  );
  onBeforeUnmount(stopTimer);

  const friends = computed(() =>
    friendLikes(nakama.friends, nakama.isFriendOnline, nakama.friendPresence),
  );
  const friendMatches = computed(() =>
    friendMatchesOf(friends.value, store.isInMatch ? store.matchId : null, nameOf),
  );
  const codeReady = computed(() =>
    canJoinByCode(code.value, nakama.isConnected, codeJoining.value),
  );

  async function submitCode(): Promise<void> {
    if (!codeReady.value) return;
    codeJoining.value = true;
    codeError.value = null;
    try {
      await joinByCode(code.value, router);
    } catch {
      codeError.value = t('nakama.joinByCode.invalidCode');
    } finally {
      codeJoining.value = false;
    }
  }

  const joinError = computed(() => codeError.value ?? joiner.error.value);

  return {
    connected: computed(() => nakama.isConnected),
    code,
    codeReady,
    codeJoining,
    submitCode,
    joinError,
    friendMatches,
    publicMatches,
    publicError,
    publicLoading,
    loadPublicMatches,
    nameOf,
    joiningId: joiner.joiningId,
    join: joiner.join,
  };
}
