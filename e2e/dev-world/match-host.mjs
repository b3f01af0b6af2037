// The world's match handler: what the game server's authoritative matches do, played over the
// fake game server's matches. Players without a socket (the world's friends) are ready at once,
// load their table at once and score as the game goes on; the player's page drives the rest
// with its op codes: lobby -> countdown -> starting -> in game -> end wait -> result, and back
// to the lobby once every player with a socket has left.
import { pointsForPlace } from "../fake-game-server.mjs";

export const op = {
  ready: 0,
  notReady: 1,
  snapshot: 1,
  readyChanged: 2,
  countdownTick: 3,
  countdownCancelled: 4,
  gameReadyChanged: 6,
  startMatch: 10,
  gameReady: 11,
  inGameStarted: 12,
  rankingUpdate: 14,
  waitForEnd: 21,
  endAck: 22,
  matchResult: 30,
};

/**
 * Hosts every match of gameServer. tables: [{ code, rom }]; clockSeconds: how long a game
 * runs (the settings' duration is what the lobby shows; the world keeps demonstrations short);
 * endAckSeconds: how long the end waits for the players' last uploads. Returns stop().
 */
export function hostMatches(gameServer, { tables, clockSeconds, countdownSeconds = 3, endAckSeconds = 15, botScoreEveryMs = 2_000, log = () => undefined }) {
  const hosted = new Map(); // match id -> { phase, timers, endAcks, botScores }
  const timersOf = (state) => state.timers;

  const matchOf = (matchId) => gameServer.matches.get(matchId);
  const withSocket = (match) => new Set(match.members.keys());
  const bots = (match) => gameServer.matchPlayerIds(match.id).filter((uid) => !match.members.has(uid));
  const stateOf = (matchId) => {
    let state = hosted.get(matchId);
    if (!state) {
      state = { phase: "LOBBY", timers: new Set(), endAcks: new Set() };
      hosted.set(matchId, state);
    }
    return state;
  };
  const later = (state, ms, work) => {
    const timer = setTimeout(() => {
      state.timers.delete(timer);
      work();
    }, ms);
    state.timers.add(timer);
  };
  const every = (state, ms, work) => {
    const timer = setInterval(work, ms);
    state.timers.add(timer);
  };
  const stopTimers = (state) => {
    for (const timer of timersOf(state)) {
      clearTimeout(timer);
      clearInterval(timer);
    }
    state.timers.clear();
  };

  const push = (match, code, payload) => gameServer.pushMatchData(match.id, code, payload);
  const ranking = (match) =>
    gameServer
      .matchPlayerIds(match.id)
      .map((uid) => ({ uid, score: match.scores.get(uid) ?? 0 }))
      .sort((a, b) => b.score - a.score)
      .map(({ uid, score }, index) => ({
        position: index + 1,
        user_id: uid,
        username: gameServer.users.get(uid)?.username ?? "",
        score,
      }));
  const setPhase = (match, phase, fields = {}) => {
    stateOf(match.id).phase = phase;
    gameServer.setMatchSnapshot(match.id, { phase, ...fields });
    push(match, op.snapshot, gameServer.snapshotOf(match.id));
    log({ event: "match-phase", phase });
  };

  function backToLobby(match) {
    const state = stateOf(match.id);
    stopTimers(state);
    state.endAcks.clear();
    match.ready.clear();
    match.gameReady.clear();
    match.scores.clear();
    for (const uid of bots(match)) match.ready.add(uid);
    gameServer.setMatchSnapshot(match.id, {
      phase: "LOBBY",
      countdown_seconds: undefined,
      ends_at_unix: undefined,
      ranking: undefined,
    });
    state.phase = "LOBBY";
  }

  function everyoneReady(match) {
    const players = gameServer.matchPlayerIds(match.id);
    return players.length >= 2 && players.every((uid) => match.ready.has(uid));
  }

  function startCountdown(match) {
    const state = stateOf(match.id);
    let left = countdownSeconds;
    setPhase(match, "COUNTDOWN", { countdown_seconds: left });
    every(state, 1_000, () => {
      left -= 1;
      if (left > 0) {
        push(match, op.countdownTick, { seconds_left: left });
        return;
      }
      stopTimers(state);
      startGame(match);
    });
  }

  function cancelCountdown(match, reason) {
    const state = stateOf(match.id);
    stopTimers(state);
    push(match, op.countdownCancelled, { reason });
    setPhase(match, "LOBBY", { countdown_seconds: undefined });
  }

  function startGame(match) {
    const table = tables.find((t) => t.code === match.settings.table_code);
    match.gameReady.clear();
    setPhase(match, "STARTING", { countdown_seconds: undefined });
    push(match, op.startMatch, { table_code: match.settings.table_code, rom_code: table?.rom ?? "" });
    for (const uid of bots(match)) markGameReady(match, uid);
  }

  function markGameReady(match, uid) {
    if (match.gameReady.has(uid)) return;
    match.gameReady.add(uid);
    push(match, op.gameReadyChanged, { user_id: uid, game_ready: true });
    const players = gameServer.matchPlayerIds(match.id);
    if (players.every((id) => match.gameReady.has(id))) playGame(match);
  }

  function playGame(match) {
    const state = stateOf(match.id);
    const endsAt = Math.floor(Date.now() / 1000) + clockSeconds;
    stateOf(match.id).phase = "IN_GAME";
    gameServer.setMatchSnapshot(match.id, { phase: "IN_GAME", ends_at_unix: endsAt });
    push(match, op.inGameStarted, { ends_at_unix: endsAt });
    log({ event: "match-phase", phase: "IN_GAME" });
    // The friends play too: their scores grow as the game goes on.
    every(state, botScoreEveryMs, () => {
      for (const uid of bots(match)) {
        match.scores.set(uid, (match.scores.get(uid) ?? 0) + 410_000 + Math.floor(Math.random() * 300_000));
        pushRanking(match, uid);
      }
    });
    later(state, clockSeconds * 1_000, () => endGame(match));
  }

  function pushRanking(match, updated) {
    const rows = ranking(match);
    gameServer.setMatchSnapshot(match.id, { ranking: rows });
    push(match, op.rankingUpdate, { ranking: rows, updated_user_id: updated });
  }

  function endGame(match) {
    const state = stateOf(match.id);
    stopTimers(state);
    state.phase = "WAIT_FOR_END";
    gameServer.setMatchSnapshot(match.id, { phase: "WAIT_FOR_END" });
    push(match, op.waitForEnd, null);
    log({ event: "match-phase", phase: "WAIT_FOR_END" });
    // The result comes once every player still connected has sent their last scores, or
    // after the bound.
    later(state, endAckSeconds * 1_000, () => showResult(match));
    if (withSocket(match).size === 0) showResult(match);
  }

  function showResult(match) {
    const state = stateOf(match.id);
    if (state.phase !== "WAIT_FOR_END") return;
    stopTimers(state);
    const rows = ranking(match);
    const leaderboard = rows.map((row) => ({ user_id: row.user_id, username: row.username, score: row.score, rank: row.position }));
    const points = Object.fromEntries(rows.map((row) => [row.user_id, pointsForPlace(row.position)]));
    state.phase = "RESULT";
    gameServer.setMatchSnapshot(match.id, { phase: "RESULT", ranking: rows });
    push(match, op.matchResult, { leaderboard, points_earned: points });
    log({ event: "match-phase", phase: "RESULT" });
  }

  function onData(match, uid, code) {
    const state = stateOf(match.id);
    if (code === op.ready || code === op.notReady) {
      if (state.phase !== "LOBBY" && state.phase !== "COUNTDOWN") return;
      const ready = code === op.ready;
      if (ready) match.ready.add(uid);
      else match.ready.delete(uid);
      push(match, op.readyChanged, { user_id: uid, ready });
      if (state.phase === "LOBBY" && everyoneReady(match)) startCountdown(match);
      else if (state.phase === "COUNTDOWN" && !ready) cancelCountdown(match, "unready");
      return;
    }
    if (code === op.gameReady && state.phase === "STARTING") {
      markGameReady(match, uid);
      return;
    }
    if (code === op.endAck && state.phase === "WAIT_FOR_END") {
      state.endAcks.add(uid);
      if ([...withSocket(match)].every((id) => state.endAcks.has(id))) showResult(match);
    }
  }

  function onJoin(match) {
    const state = stateOf(match.id);
    // A match over, met again by a player coming back alone: its next lobby.
    if (state.phase === "RESULT" && withSocket(match).size === 1) backToLobby(match);
    if (state.phase === "LOBBY") {
      for (const uid of bots(match)) match.ready.add(uid);
      // Everybody sees the new player; the joiner's own greeting is the game server's.
      push(match, op.snapshot, gameServer.snapshotOf(match.id));
    }
  }

  function onLeave(match, lost) {
    if (withSocket(match).size > 0) {
      const state = stateOf(match.id);
      if (!lost && state.phase === "LOBBY") push(match, op.snapshot, gameServer.snapshotOf(match.id));
      if (!lost && state.phase === "COUNTDOWN") cancelCountdown(match, "player_left");
      return;
    }
    // A lost connection may come back to a game under way.
    if (lost && ["STARTING", "IN_GAME", "WAIT_FOR_END"].includes(stateOf(match.id).phase)) return;
    // Nobody with a socket is left: the match waits in its lobby for the next one.
    backToLobby(match);
  }

  const stopListening = gameServer.onMatchEvent((event) => {
    const match = matchOf(event.matchId);
    if (!match) {
      const gone = hosted.get(event.matchId);
      if (gone) stopTimers(gone);
      hosted.delete(event.matchId);
      return;
    }
    try {
      if (event.kind === "data") onData(match, event.uid, event.op);
      else if (event.kind === "join") onJoin(match);
      else if (event.kind === "leave") onLeave(match, event.lost);
      else if (event.kind === "score" && stateOf(match.id).phase === "IN_GAME") pushRanking(match, event.uid);
    } catch (error) {
      log({ event: "match-error", message: error.message });
    }
  });

  // Matches made before the host started: their friends are ready in the lobby.
  for (const match of gameServer.matches.values()) backToLobby(match);

  return () => {
    stopListening();
    for (const state of hosted.values()) stopTimers(state);
    hosted.clear();
  };
}
