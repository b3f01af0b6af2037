// The page's model of the one online match it is in: the server's snapshot, the timers and
// reasons its messages carry, and the few op codes the page sends back.
import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';
import { decodeMatchData, useNakamaState } from '../online';
import { useAppLogs } from '../app-state/app-logs';
import {
  clientOp,
  finiteNumber,
  isRecord,
  isValidSnapshot,
  nonEmptyText,
  serverOp,
  type MatchPhase,
  type MatchPlayer,
  type MatchResultPayload,
  type MatchSnapshot,
  type RankingRow,
  type StartMatchPayload,
} from './snapshot';

// Set by the match play controller: VPX runs the match's table; uploads after the clock.
export const matchVpxInPlay = ref(false);
export const matchFinalFlush = ref(false);

function scoreOf(player: MatchPlayer, scores: Record<string, number>): number {
  return scores[player.user_id] ?? finiteNumber(player.best_score) ?? 0;
}

export function rankingFromPlayers(
  players: readonly MatchPlayer[],
  scores: Record<string, number>,
): RankingRow[] {
  return players
    .map((player) => ({ player, score: scoreOf(player, scores) }))
    .sort((a, b) => b.score - a.score)
    .map(({ player, score }, index) => ({
      position: index + 1,
      user_id: player.user_id,
      ...(player.username !== undefined ? { username: player.username } : {}),
      score,
    }));
}

function rerank(rows: readonly RankingRow[]): RankingRow[] {
  return [...rows]
    .sort((a, b) => b.score - a.score)
    .map((row, index) => ({ ...row, position: index + 1 }));
}

function rankingList(value: unknown): RankingRow[] | null {
  if (!Array.isArray(value)) return null;
  return value.filter(isRecord).map((row) => ({
    ...(row as unknown as RankingRow),
    position: finiteNumber(row['position']) ?? 0,
    score: finiteNumber(row['score']) ?? 0,
  }));
}

export const useOnlineMatchStore = defineStore('onlineMatch', () => {
  const nakama = useNakamaState();
  const appLogs = useAppLogs();
  const log = (message: string) => {
    appLogs.log('onlineMatch', message);
  };

  const matchId = ref<string | null>(null);
  const joinCode = ref<string | null>(null);
  const hasLeftMatch = ref(false);
  const lastSnapshot = shallowRef<MatchSnapshot | null>(null);
  const startMatchPending = shallowRef<StartMatchPayload | null>(null);
  const inGameEndsAtUnix = ref<number | null>(null);
  const countdownSeconds = ref<number | null>(null);
  const durationSecondsLeft = ref<number | null>(null);
  const gameReadySecondsLeft = ref<number | null>(null);
  const waitForEnd = ref(false);
  const resultPayload = shallowRef<MatchResultPayload | null>(null);
  const lastCountdownCancelReason = ref<string | null>(null);
  const lastGameStartCancelReason = ref<string | null>(null);
  const liveRanking = ref<RankingRow[]>([]);
  const lastRankingUpdatedUserId = ref<string | null>(null);
  const joinError = ref<string | null>(null);

  const phase = computed<MatchPhase | null>(() => lastSnapshot.value?.phase ?? null);
  const isInMatch = computed(() => matchId.value !== null && !hasLeftMatch.value);
  const settings = computed(() => lastSnapshot.value?.settings ?? {});
  const players = computed(() => lastSnapshot.value?.players ?? []);
  const settingsComplete = computed(() => lastSnapshot.value?.settings_complete ?? false);
  const launchBlockedReason = computed(() => lastSnapshot.value?.launch_blocked_reason ?? null);
  const hostId = computed(() => lastSnapshot.value?.host_id ?? null);
  const hostUsername = computed(() => lastSnapshot.value?.host_username ?? '');
  const scores = computed<Record<string, number>>(() => {
    const own = lastSnapshot.value?.scores;
    if (isRecord(own)) return own;
    const built: Record<string, number> = {};
    for (const player of players.value) {
      const best = finiteNumber(player.best_score);
      if (best !== null) built[player.user_id] = best;
    }
    return built;
  });
  const isHost = computed(
    () => nakama.nakamaUserId !== null && nakama.nakamaUserId === hostId.value,
  );
  const selfPlayer = computed(
    () => players.value.find((p) => p.user_id === nakama.nakamaUserId) ?? null,
  );
  const allGameReady = computed(
    () => players.value.length > 0 && players.value.every((p) => p.game_ready === true),
  );
  const ranking = computed<RankingRow[]>(() => {
    if (liveRanking.value.length > 0) return liveRanking.value;
    const own = lastSnapshot.value?.ranking;
    if (own && own.length > 0) return own;
    return rankingFromPlayers(players.value, scores.value);
  });
  const hasAuthoritativeRanking = computed(
    () => liveRanking.value.length > 0 || (lastSnapshot.value?.ranking?.length ?? 0) > 0,
  );
  const showJoinCode = computed(() => {
    const snapshot = lastSnapshot.value;
    const own = nakama.nakamaUserId;
    if (!snapshot?.join_code || snapshot.settings?.is_public === true || own === null) return false;
    return snapshot.creator_id === own || snapshot.players.some((p) => p.user_id === own);
  });
  const canSubmitScores = computed(
    () =>
      phase.value === 'IN_GAME' &&
      !waitForEnd.value &&
      nakama.matchScoreToken !== null &&
      matchVpxInPlay.value,
  );

  function clearTimers(): void {
    lastSnapshot.value = null;
    startMatchPending.value = null;
    inGameEndsAtUnix.value = null;
    countdownSeconds.value = null;
    durationSecondsLeft.value = null;
    gameReadySecondsLeft.value = null;
    waitForEnd.value = false;
    resultPayload.value = null;
    lastCountdownCancelReason.value = null;
    lastGameStartCancelReason.value = null;
    liveRanking.value = [];
    lastRankingUpdatedUserId.value = null;
  }

  function applySnapshot(snapshot: MatchSnapshot): void {
    lastSnapshot.value = snapshot;
    const code = nonEmptyText(snapshot.join_code);
    if (code !== null) joinCode.value = code;
    if (snapshot.phase === 'COUNTDOWN') {
      const seconds = finiteNumber(snapshot.countdown_seconds);
      if (seconds !== null) countdownSeconds.value = seconds;
      lastCountdownCancelReason.value = null;
    } else {
      countdownSeconds.value = null;
    }
    const ends = finiteNumber(snapshot.ends_at_unix);
    if (ends !== null) inGameEndsAtUnix.value = ends;
    if (snapshot.phase === 'STARTING') {
      const left = finiteNumber(snapshot.game_ready_seconds_left);
      if (left !== null) gameReadySecondsLeft.value = left;
      lastGameStartCancelReason.value = null;
    } else if (snapshot.phase === 'LOBBY' || snapshot.phase === 'COUNTDOWN') {
      gameReadySecondsLeft.value = null;
      lastGameStartCancelReason.value = null;
      liveRanking.value = [];
      lastRankingUpdatedUserId.value = null;
      durationSecondsLeft.value = null;
    } else {
      gameReadySecondsLeft.value = null;
      const left = finiteNumber(snapshot.duration_seconds_left);
      if (left !== null) durationSecondsLeft.value = left;
      const rows = rankingList(snapshot.ranking);
      if (rows !== null && rows.length > 0) liveRanking.value = rows;
    }
    if (snapshot.phase !== 'WAIT_FOR_END') waitForEnd.value = false;
  }

  function enterMatch(id: string, code?: string | null): void {
    const kept = matchId.value === id && !hasLeftMatch.value;
    if (!kept) clearTimers();
    matchId.value = id;
    const trimmed = code?.trim() ?? '';
    if (trimmed !== '') joinCode.value = trimmed;
    else if (!kept) joinCode.value = null;
    hasLeftMatch.value = false;
    joinError.value = null;
    log(`Entered match ${id}${kept ? ' (kept snapshot)' : ''}`);
  }

  function resetMatchState(): void {
    matchId.value = null;
    joinCode.value = null;
    joinError.value = null;
    clearTimers();
    hasLeftMatch.value = true;
    nakama.resetMatchScoreState();
    log('Match state reset');
  }

  async function leaveMatchAndReset(): Promise<void> {
    const id = matchId.value;
    if (id !== null) {
      try {
        await nakama.leaveMatch(id);
      } catch (error) {
        log(`leaveMatch failed: ${error instanceof Error ? error.message : String(error)}`);
      }
    }
    resetMatchState();
  }

  // Partial updates go through applySnapshot again, so that its phase rules hold.
  function reapply(change: Partial<MatchSnapshot>): void {
    const snapshot = lastSnapshot.value;
    if (snapshot !== null) applySnapshot({ ...snapshot, ...change });
  }

  function setPlayerField(userId: string, field: 'ready' | 'game_ready', value: boolean): void {
    const snapshot = lastSnapshot.value;
    if (snapshot === null) return;
    reapply({
      players: snapshot.players.map((p) => (p.user_id === userId ? { ...p, [field]: value } : p)),
    });
  }

  function dispatchMatchData(id: string, opCode: number, data: Uint8Array | null): void {
    if (matchId.value !== null && id !== matchId.value) return;
    const decoded = decodeMatchData(data);
    const payload = isRecord(decoded) ? decoded : {};
    const userId = nonEmptyText(payload['user_id']);
    const snapshot = lastSnapshot.value;
    switch (opCode) {
      case serverOp.matchSnapshot:
        if (isValidSnapshot(decoded)) applySnapshot(decoded);
        return;
      case serverOp.readyChanged:
        if (userId !== null) setPlayerField(userId, 'ready', payload['ready'] === true);
        return;
      case serverOp.countdownTick: {
        const seconds = finiteNumber(payload['seconds_left']);
        if (phase.value === 'COUNTDOWN' && seconds !== null) countdownSeconds.value = seconds;
        return;
      }
      case serverOp.countdownCancelled: {
        const reason = nonEmptyText(payload['reason']) ?? 'unknown';
        log(`Countdown cancelled: ${reason}`);
        lastCountdownCancelReason.value = reason;
        countdownSeconds.value = null;
        return;
      }
      case serverOp.hostChanged: {
        const host = nonEmptyText(payload['host_id']);
        if (host !== null) {
          const name = payload['host_username'];
          reapply({ host_id: host, host_username: typeof name === 'string' ? name : '' });
        }
        return;
      }
      case serverOp.gameReadyChanged:
        if (userId !== null) {
          const value = payload['game_ready'] === true;
          setPlayerField(userId, 'game_ready', value);
          log(`GAME_READY_CHANGED ${userId}=${String(value)}`);
        }
        return;
      case serverOp.gameStartCancelled: {
        const reason = nonEmptyText(payload['reason']) ?? 'unknown';
        lastGameStartCancelReason.value = reason;
        gameReadySecondsLeft.value = null;
        log(`GAME_START_CANCELLED: ${reason}`);
        return;
      }
      case serverOp.startMatch:
        startMatchPending.value = payload;
        countdownSeconds.value = null;
        lastCountdownCancelReason.value = null;
        gameReadySecondsLeft.value = null;
        if (snapshot !== null) {
          reapply({
            phase: 'STARTING',
            players: snapshot.players.map((p) => ({ ...p, game_ready: false })),
          });
        }
        log('START_MATCH received');
        return;
      case serverOp.inGameStarted: {
        const ends = finiteNumber(payload['ends_at_unix']);
        if (ends !== null) inGameEndsAtUnix.value = ends;
        reapply({ phase: 'IN_GAME', ...(ends !== null ? { ends_at_unix: ends } : {}) });
        log('IN_GAME_STARTED');
        return;
      }
      case serverOp.rankingUpdate: {
        const rows = rankingList(payload['ranking']);
        if (rows === null) return;
        liveRanking.value = rows;
        lastRankingUpdatedUserId.value = nonEmptyText(payload['updated_user_id']);
        reapply({ ranking: rows });
        log(`RANKING_UPDATE (${String(rows.length)} players)`);
        return;
      }
      case serverOp.scoreUpdate: {
        if (userId === null || snapshot === null) return;
        const value = finiteNumber(payload['score']) ?? 0;
        const nextScores = { ...scores.value, [userId]: value };
        const nextPlayers = snapshot.players.map((p) =>
          p.user_id === userId ? { ...p, best_score: value } : p,
        );
        let nextRanking = snapshot.ranking;
        if (liveRanking.value.length > 0) {
          liveRanking.value = rerank(
            liveRanking.value.map((row) =>
              row.user_id === userId ? { ...row, score: value } : row,
            ),
          );
          nextRanking = liveRanking.value;
        }
        reapply({
          scores: nextScores,
          players: nextPlayers,
          ...(nextRanking !== undefined ? { ranking: nextRanking } : {}),
        });
        return;
      }
      case serverOp.waitForEnd:
        waitForEnd.value = true;
        return;
      case serverOp.matchResult:
        resultPayload.value = isRecord(decoded) ? decoded : {};
        reapply({ phase: 'RESULT' });
        return;
      default:
        log(`Unhandled match opcode ${String(opCode)}`);
    }
  }

  async function sendOp(opCode: number): Promise<void> {
    const id = matchId.value;
    if (id === null) return;
    await nakama.sendMatchOp(id, opCode);
  }

  const sendReady = (ready: boolean) => sendOp(ready ? clientOp.ready : clientOp.notReady);
  const sendGameReady = () => sendOp(clientOp.gameReady);
  const sendEndAck = () => sendOp(clientOp.endAck);

  return {
    matchId,
    joinCode,
    hasLeftMatch,
    lastSnapshot,
    startMatchPending,
    inGameEndsAtUnix,
    countdownSeconds,
    durationSecondsLeft,
    gameReadySecondsLeft,
    waitForEnd,
    resultPayload,
    lastCountdownCancelReason,
    lastGameStartCancelReason,
    liveRanking,
    lastRankingUpdatedUserId,
    joinError,
    phase,
    isInMatch,
    settings,
    players,
    settingsComplete,
    launchBlockedReason,
    hostId,
    hostUsername,
    scores,
    isHost,
    selfPlayer,
    allGameReady,
    ranking,
    hasAuthoritativeRanking,
    showJoinCode,
    canSubmitScores,
    enterMatch,
    resetMatchState,
    leaveMatchAndReset,
    sendReady,
    sendGameReady,
    sendEndAck,
    dispatchMatchData,
    applySnapshot,
  };
});

export type OnlineMatchStore = ReturnType<typeof useOnlineMatchStore>;
