// A stand-in for the Nakama game server on loopback: the REST and realtime subset the page
// uses, with the server's wire habits (zero values left out, 64-bit numbers as text, gRPC
// error codes), a small game logic for score sessions and matches, and test controls.
// Usable in process (startFakeGameServer) and as a program: node fake-game-server.mjs [port].
import { randomBytes, randomUUID } from "node:crypto";
import http from "node:http";
import { fileURLToPath } from "node:url";
import { WebSocketServer } from "ws";

const grpcStatus = {
  3: 400,
  5: 404,
  6: 409,
  7: 403,
  9: 400,
  13: 500,
  14: 503,
  16: 401,
};

const corsHeaders = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
  "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
};

export class GameServerError extends Error {
  constructor(code, message) {
    super(message);
    this.code = code;
  }
}

const base64url = (text) => Buffer.from(text, "utf8").toString("base64url");
const nowIso = () => new Date().toISOString();

// Nakama leaves out every field that holds its zero value.
export function omitZero(value) {
  if (Array.isArray(value)) return value.map(omitZero);
  if (typeof value !== "object" || value === null) return value;
  const copy = {};
  for (const [key, item] of Object.entries(value)) {
    if (
      item === undefined ||
      item === null ||
      item === false ||
      item === 0 ||
      item === ""
    )
      continue;
    if (Array.isArray(item) && item.length === 0) continue;
    copy[key] = omitZero(item);
  }
  return copy;
}

const defaultTables = [
  { code: "afm", name: "Attack From Mars", rom: "afm_113b" },
  { code: "mm", name: "Medieval Madness", rom: "mm_109c" },
];

// The first four bytes of the dump, big-endian, as the score.
const defaultScoreOf = (bytes) =>
  bytes.length >= 4 ? bytes.readUInt32BE(0) : 0;

// Season points for a place in a tournament, first place first; every later place gets the
// last entry.
export const placementPoints = [
  1000, 800, 650, 550, 450, 400, 350, 300, 250, 200, 100,
];

export const pointsForPlace = (rank) =>
  placementPoints[Math.min(Math.max(1, rank), placementPoints.length) - 1];

export async function startFakeGameServer(options = {}) {
  const serverKey = options.serverKey ?? "defaultkey";
  const tables = options.tables ?? defaultTables;
  const state = {
    omitZeroValues: options.omitZeroValues ?? true,
    tokenLifetimeSec: 7200,
    stopPongs: false,
    refuseConnections: 0,
    maxBodyBytes: options.maxBodyBytes ?? 8 * 1024 * 1024,
    signedSessions: options.signedSessions ?? true,
    scoreOf: options.scoreOf ?? defaultScoreOf,
    // (uid, { tournamentId, table }) -> a refusal's text, or null to let the game start.
    checkTournamentStart: options.checkTournamentStart ?? (() => null),
    // Every match's length whatever its creator asked, for a host that plays its own clock.
    matchMinutes: options.matchMinutes ?? null,
  };
  const users = new Map(); // id -> user
  const byCustomId = new Map();
  const tokens = new Map(); // token -> { uid, exp }
  const refreshTokens = new Map();
  const friendships = new Map(); // uid -> Map(other -> state)
  const sockets = new Set(); // { ws, uid, sessionId, status, followed }
  const simulated = new Map(); // uid -> { sessionId, status } of users online without a socket
  const channels = new Map(); // id -> { type, target, label, messages, members: Set(conn) }
  const leaderboards = new Map(); // id -> Map(owner -> record)
  const seasonBoards = new Map(); // id -> () => the season's tournament board ids
  const scoreSessions = new Map();
  const matches = new Map();
  const failures = [];
  // While held, the snapshot that greets a joiner waits for the release.
  let heldGreetings = null;
  const rpcOverrides = new Map();
  const requests = [];
  const frames = [];
  const matchDataSent = [];
  const notificationsSent = [];
  // Told of what happens in matches: { kind: "data" | "join" | "leave" | "score", matchId, uid, ... }.
  const matchListeners = new Set();
  const tellMatch = (event) => {
    for (const listener of matchListeners) listener(event);
  };

  const wire = (value) => (state.omitZeroValues ? omitZero(value) : value);

  // ---- users, tokens and sessions

  // id: the one an earlier run gave the user, when it should be kept.
  function addUser({
    id = randomUUID(),
    username,
    customId,
    displayName,
  } = {}) {
    const user = {
      id,
      username: username ?? `user${id.slice(0, 8)}`,
      display_name: displayName ?? "",
      lang_tag: "en",
      location: "",
      timezone: "",
      avatar_url: "",
      create_time: nowIso(),
      update_time: nowIso(),
      custom_id: customId ?? "",
    };
    users.set(id, user);
    if (customId) byCustomId.set(customId, id);
    return id;
  }

  function userByName(name) {
    for (const user of users.values()) if (user.username === name) return user;
    return undefined;
  }

  function isOnline(uid) {
    if (simulated.has(uid)) return true;
    for (const conn of sockets)
      if (conn.uid === uid && conn.appearOnline) return true;
    return false;
  }

  function publicUser(user) {
    return {
      id: user.id,
      username: user.username,
      display_name: user.display_name,
      avatar_url: user.avatar_url,
      lang_tag: user.lang_tag,
      location: user.location,
      timezone: user.timezone,
      online: isOnline(user.id),
      create_time: user.create_time,
      update_time: user.update_time,
    };
  }

  function jwt(uid, lifetimeSec) {
    const user = users.get(uid);
    const exp = Math.floor(Date.now() / 1000) + lifetimeSec;
    const payload = {
      tid: randomUUID(),
      uid,
      usn: user.username,
      vrs: {},
      exp,
      iat: Math.floor(Date.now() / 1000),
    };
    const token = `${base64url('{"alg":"HS256","typ":"JWT"}')}.${base64url(JSON.stringify(payload))}.${randomBytes(16).toString("base64url")}`;
    return { token, exp };
  }

  function issueSession(uid, created) {
    const access = jwt(uid, state.tokenLifetimeSec);
    const refresh = jwt(uid, 3 * 24 * 3600);
    tokens.set(access.token, { uid, exp: access.exp });
    refreshTokens.set(refresh.token, { uid, exp: refresh.exp });
    return { token: access.token, refresh_token: refresh.token, created };
  }

  function bearerUser(header) {
    const match = /^Bearer (.+)$/.exec(header ?? "");
    const entry = match ? tokens.get(match[1]) : undefined;
    if (!entry || entry.exp * 1000 <= Date.now())
      throw new GameServerError(16, "Auth token invalid");
    return entry.uid;
  }

  function checkBasic(header) {
    const expected = `Basic ${Buffer.from(`${serverKey}:`).toString("base64")}`;
    if (header !== expected)
      throw new GameServerError(16, "Server key invalid");
  }

  // ---- friends

  function relations(uid) {
    let map = friendships.get(uid);
    if (!map) {
      map = new Map();
      friendships.set(uid, map);
    }
    return map;
  }

  function addFriend(uid, target) {
    if (target === uid) return;
    const mine = relations(uid);
    const theirs = relations(target);
    const current = mine.get(target);
    if (current === 0 || current === 1) return;
    if (current === 2) {
      mine.set(target, 0);
      theirs.set(uid, 0);
      notify(target, {
        subject: `${users.get(uid).username} accepted your friend request`,
        code: -3,
        sender_id: uid,
        content: { username: users.get(uid).username },
      });
      return;
    }
    mine.set(target, 1);
    theirs.set(uid, 2);
    notify(target, {
      subject: `${users.get(uid).username} wants to add you as a friend`,
      code: -2,
      sender_id: uid,
      content: { username: users.get(uid).username },
    });
  }

  function befriend(a, b) {
    relations(a).set(b, 0);
    relations(b).set(a, 0);
  }

  function removeFriend(uid, target) {
    relations(uid).delete(target);
    relations(target).delete(uid);
  }

  // ---- notifications and presence

  function sendFrame(conn, message) {
    frames.push({ dir: "out", uid: conn.uid, message });
    if (conn.ws.readyState === conn.ws.OPEN)
      conn.ws.send(JSON.stringify(message));
  }

  function notify(
    uid,
    {
      subject = "",
      content = {},
      rawContent,
      code = 0,
      sender_id = "",
      persistent = true,
    },
  ) {
    const notification = {
      id: randomUUID(),
      subject,
      content: rawContent ?? JSON.stringify(content),
      code,
      sender_id,
      create_time: nowIso(),
      persistent,
    };
    notificationsSent.push({ uid, ...notification });
    for (const conn of sockets) {
      if (conn.uid === uid)
        sendFrame(conn, {
          notifications: wire({ notifications: [notification] }),
        });
    }
    return notification;
  }

  function presenceOf(uid, sessionId, status) {
    return {
      user_id: uid,
      session_id: sessionId,
      username: users.get(uid)?.username ?? "",
      status,
    };
  }

  function fanOutPresence(uid, joins, leaves) {
    for (const conn of sockets) {
      if (conn.followed.has(uid))
        sendFrame(conn, { status_presence_event: wire({ joins, leaves }) });
    }
  }

  function currentPresences(uid) {
    const found = [];
    const sim = simulated.get(uid);
    if (sim) found.push(presenceOf(uid, sim.sessionId, sim.status));
    for (const conn of sockets) {
      if (conn.uid === uid && conn.appearOnline)
        found.push(presenceOf(uid, conn.sessionId, conn.status));
    }
    return found;
  }

  // A user driven by the fake itself: null takes it offline.
  function setStatus(uid, status) {
    const before = simulated.get(uid);
    if (status === null) {
      if (!before) return;
      simulated.delete(uid);
      fanOutPresence(
        uid,
        [],
        [presenceOf(uid, before.sessionId, before.status)],
      );
      return;
    }
    const sessionId = before?.sessionId ?? randomUUID();
    simulated.set(uid, { sessionId, status });
    fanOutPresence(
      uid,
      [presenceOf(uid, sessionId, status)],
      before ? [presenceOf(uid, sessionId, before.status)] : [],
    );
  }

  // ---- channels

  function dmChannelId(a, b) {
    const [one, two] = [a, b].sort();
    return { id: `4.${one}.${two}.`, one, two };
  }

  function joinChannel(conn, { target, type }) {
    let id;
    let extra = {};
    if (type === 2) {
      if (!users.has(target)) throw new GameServerError(3, "User ID not found");
      const dm = dmChannelId(conn.uid, target);
      id = dm.id;
      extra = { user_id_one: dm.one, user_id_two: dm.two };
    } else if (type === 1) {
      id = `2...${target}`;
      extra = { room_name: target };
    } else throw new GameServerError(3, "Unrecognized channel type");
    let channel = channels.get(id);
    if (!channel) {
      channel = { id, type, extra, messages: [], members: new Set() };
      channels.set(id, channel);
    }
    channel.members.add(conn);
    const presences = Array.from(channel.members, (m) =>
      presenceOf(m.uid, m.sessionId, ""),
    );
    return {
      id,
      presences,
      self: presenceOf(conn.uid, conn.sessionId, ""),
      ...extra,
    };
  }

  function postMessage(channelId, senderId, content) {
    const channel = channels.get(channelId);
    if (!channel) throw new GameServerError(3, "Channel not found");
    const message = {
      channel_id: channelId,
      message_id: randomUUID(),
      code: 0,
      sender_id: senderId,
      username: users.get(senderId)?.username ?? "",
      content: typeof content === "string" ? content : JSON.stringify(content),
      create_time: nowIso(),
      update_time: nowIso(),
      persistent: true,
      ...channel.extra,
    };
    channel.messages.push(message);
    for (const member of channel.members)
      sendFrame(member, { channel_message: wire(message) });
    return message;
  }

  function channelHistory(channelId, { limit = 100, forward = true, cursor }) {
    const channel = channels.get(channelId);
    const all = channel ? channel.messages.slice() : [];
    if (!forward) all.reverse();
    const start = cursor ? Number(Buffer.from(cursor, "base64").toString()) : 0;
    const page = all.slice(start, start + limit);
    const next =
      start + limit < all.length
        ? Buffer.from(String(start + limit)).toString("base64")
        : "";
    return { messages: page, next_cursor: next };
  }

  // ---- leaderboards

  function board(id) {
    let map = leaderboards.get(id);
    if (!map) {
      map = new Map();
      leaderboards.set(id, map);
    }
    return map;
  }

  // Keeps the best score of each owner (descending boards).
  function writeRecord(id, ownerId, score, username) {
    const records = board(id);
    const previous = records.get(ownerId);
    if (previous && previous.score >= score) return;
    records.set(ownerId, {
      leaderboard_id: id,
      owner_id: ownerId,
      username: username ?? users.get(ownerId)?.username ?? "",
      score,
      subscore: 0,
      num_score: (previous?.num_score ?? 0) + 1,
      create_time: previous?.create_time ?? nowIso(),
      update_time: nowIso(),
    });
  }

  // A season's board: each owner's points for their places on the season's tournament boards,
  // added up; the owner's first record on those boards dates the total.
  function seasonRecords(id) {
    const totals = new Map();
    for (const tournamentBoard of seasonBoards.get(id)()) {
      for (const record of rankedRecords(tournamentBoard)) {
        const total = totals.get(record.owner_id);
        const points = pointsForPlace(Number(record.rank));
        totals.set(record.owner_id, {
          leaderboard_id: id,
          owner_id: record.owner_id,
          username: record.username,
          score: (total?.score ?? 0) + points,
          subscore: 0,
          num_score: (total?.num_score ?? 0) + 1,
          create_time: [total?.create_time, record.create_time]
            .filter(Boolean)
            .sort()[0],
          update_time: [total?.update_time, record.update_time]
            .filter(Boolean)
            .sort()
            .at(-1),
        });
      }
    }
    return Array.from(totals.values());
  }

  function rankedRecords(id) {
    const records = seasonBoards.has(id)
      ? seasonRecords(id)
      : Array.from(board(id).values());
    const sorted = records.sort(
      (a, b) => b.score - a.score || a.create_time.localeCompare(b.create_time),
    );
    return sorted.map((record, index) => ({
      ...record,
      score: String(record.score),
      subscore: String(record.subscore),
      num_score: record.num_score,
      rank: String(index + 1),
    }));
  }

  function listRecords(id, { limit = 10, cursor }) {
    const ranked = rankedRecords(id);
    const start = cursor ? Number(Buffer.from(cursor, "base64").toString()) : 0;
    const page = ranked.slice(start, start + limit);
    return {
      records: page,
      next_cursor:
        start + limit < ranked.length
          ? Buffer.from(String(start + limit)).toString("base64")
          : "",
      prev_cursor:
        start > 0
          ? Buffer.from(String(Math.max(0, start - limit))).toString("base64")
          : "",
      rank_count: String(ranked.length),
    };
  }

  // A window of limit records centred on the owner, clipped at both ends.
  function recordsAroundOwner(id, ownerId, { limit = 10 }) {
    const ranked = rankedRecords(id);
    const index = ranked.findIndex((r) => r.owner_id === ownerId);
    if (index < 0) return { records: [], rank_count: String(ranked.length) };
    let start = Math.max(0, index - Math.floor(limit / 2));
    start = Math.max(0, Math.min(start, ranked.length - limit));
    return {
      records: ranked.slice(start, start + limit),
      rank_count: String(ranked.length),
    };
  }

  // ---- RPCs

  function tableOfRom(rom) {
    return tables.find((t) => t.rom === rom);
  }

  function decodeDump(file) {
    if (typeof file !== "string" || file === "")
      throw new GameServerError(3, "missing file");
    return Buffer.from(file, "base64");
  }

  function openScoreSession(uid, base) {
    const id = randomUUID();
    const session = {
      id,
      uid,
      token: randomBytes(12).toString("hex"),
      lastSeq: 0,
      answers: new Map(),
      closed: false,
      ...base,
    };
    if (state.signedSessions) session.nonce = randomBytes(16).toString("hex");
    scoreSessions.set(id, session);
    return {
      upload_token: session.token,
      game_session_id: id,
      ...(session.nonce ? { session_nonce: session.nonce } : {}),
    };
  }

  // Checks the token chain and the order; a repeated (token, seq) gets the same answer.
  function submit(uid, payload, write) {
    const session = scoreSessions.get(payload.game_session_id);
    if (!session || session.uid !== uid)
      throw new GameServerError(3, "game_session not found");
    if (session.closed) return { status: "grace_retry", can_send_score: false };
    const seq = Number(payload.seq);
    const key = `${payload.upload_token}:${seq}`;
    const repeated = session.answers.get(key);
    if (repeated) return repeated;
    if (payload.upload_token !== session.token)
      throw new GameServerError(3, "invalid token");
    if (!Number.isInteger(seq) || seq <= session.lastSeq)
      throw new GameServerError(3, "out-of-order seq");
    const score = state.scoreOf(decodeDump(payload.file), payload);
    session.lastSeq = seq;
    session.token = randomBytes(12).toString("hex");
    session.submissions = (session.submissions ?? 0) + 1;
    const answer = write(session, score);
    session.answers.set(key, answer);
    return answer;
  }

  function playerCount(match) {
    const creatorApart = match.creatorIn && !match.members.has(match.creator);
    return match.members.size + (creatorApart ? 1 : 0);
  }

  // A member leaves the match; it goes once nobody is in it. A lost socket only drops the
  // connection: its player may come back.
  function leaveMatch(match, conn, { lost = false } = {}) {
    if (match.members.get(conn.uid) !== conn) return;
    match.members.delete(conn.uid);
    tellMatch({ kind: "leave", matchId: match.id, uid: conn.uid, lost });
    if (lost) return;
    if (conn.uid === match.creator) match.creatorIn = false;
    if (playerCount(match) === 0) matches.delete(match.id);
  }

  function matchOf(matchId) {
    const match = matches.get(matchId);
    if (!match) throw new GameServerError(5, "match not found");
    return match;
  }

  const rpcs = {
    list_tables_rpc: () => ({
      tables: tables.map(({ code, name }) => ({ code, name })),
    }),
    start_solo_game_rpc: (uid, p) => {
      const table = tableOfRom(p.rom);
      if (!table) throw new GameServerError(3, `unknown rom ${String(p.rom)}`);
      const tournament =
        p.mode === "tournament" ? String(p.tournament_id ?? "") : "";
      const refusal = tournament
        ? state.checkTournamentStart(uid, {
            tournamentId: tournament,
            table: table.code,
          })
        : null;
      if (refusal) throw new GameServerError(9, refusal);
      return openScoreSession(uid, {
        kind: "solo",
        rom: p.rom,
        table: table.code,
        tournament,
      });
    },
    submit_solo_score_rpc: (uid, p) =>
      submit(uid, p, (session, score) => {
        // A tournament game is a game on its table too: the table's board takes it as well.
        writeRecord(`global_${session.table}`, uid, score);
        if (session.tournament)
          writeRecord(`tournament_${session.tournament}`, uid, score);
        return {
          upload_token: session.token,
          score,
          status: "ok",
          can_send_score: true,
        };
      }),
    end_solo_game_rpc: (uid, p) => {
      const session = scoreSessions.get(p.game_session_id);
      if (session && session.uid === uid) session.closed = true;
      return {};
    },
    start_match_game_rpc: (uid, p) => {
      const match = matchOf(p.match_id);
      if (!match.members.has(uid)) throw new GameServerError(3, "not in match");
      return openScoreSession(uid, {
        kind: "match",
        rom: p.rom,
        matchId: p.match_id,
      });
    },
    submit_match_score_rpc: (uid, p) =>
      submit(uid, p, (session, score) => {
        const match = matchOf(p.match_id);
        match.scores.set(uid, Math.max(match.scores.get(uid) ?? 0, score));
        tellMatch({ kind: "score", matchId: match.id, uid, score });
        return {
          upload_token: session.token,
          status: "ok",
          can_send_score: true,
        };
      }),
    end_match_game_rpc: (uid, p) => {
      const session = scoreSessions.get(p.game_session_id);
      if (session && session.uid === uid) session.closed = true;
      return {};
    },
    create_match_rpc: (uid, p) => {
      // The real server's ids: a UUID, ".", the node's name.
      const id = `${randomUUID()}.server`;
      const joinCode = randomBytes(3).toString("hex").toUpperCase();
      matches.set(id, {
        id,
        joinCode,
        isPublic: p.is_public === true,
        creator: uid,
        settings: {
          game_name: p.game_name ?? "",
          table_code: p.table_code ?? "",
          duration_minutes: state.matchMinutes ?? p.duration_minutes ?? 10,
          max_players: p.max_players ?? 4,
          is_public: p.is_public === true,
        },
        members: new Map(),
        scores: new Map(),
        ready: new Set(),
        gameReady: new Set(),
        // The creator is in the match from the start, joined or not, until they leave.
        creatorIn: true,
      });
      return { match_id: id, join_code: joinCode };
    },
    resolve_match_code_rpc: (_uid, p) => {
      const code = String(p.join_code ?? "").toUpperCase();
      for (const match of matches.values())
        if (match.joinCode === code) return { match_id: match.id };
      throw new GameServerError(3, "invalid code");
    },
    list_public_matches_rpc: () => ({
      matches: Array.from(matches.values())
        .filter((m) => m.isPublic)
        .map((m) => ({
          match_id: m.id,
          table_code: m.settings.table_code,
          game_name: m.settings.game_name,
          player_count: playerCount(m),
          max_players: m.settings.max_players,
        })),
      cursor: "",
    }),
    update_match_settings_rpc: (_uid, p) => {
      const match = matchOf(p.match_id);
      Object.assign(match.settings, p.settings ?? {});
      if (state.matchMinutes !== null)
        match.settings.duration_minutes = state.matchMinutes;
      return {};
    },
    invite_to_match_rpc: (uid, p) => {
      const match = matchOf(p.match_id);
      match.invited ??= new Set();
      const results = (p.user_ids ?? []).map((target) => {
        if (match.members.has(target))
          return { user_id: target, status: "already_in_match" };
        if (match.invited.has(target))
          return { user_id: target, status: "already_invited" };
        if (!users.has(target)) return { user_id: target, status: "not_found" };
        match.invited.add(target);
        notify(target, {
          subject: "match invitation",
          code: 100,
          sender_id: uid,
          content: {
            match_id: match.id,
            inviter_username: users.get(uid).username,
          },
        });
        return { user_id: target, status: "sent" };
      });
      return { results };
    },
    list_match_history_rpc: () => ({ matches: [], cursor: "" }),
    get_player_skill_rpc: () => ({ rating: 1500 }),
  };

  function runRpc(uid, id, payload) {
    const handler = rpcOverrides.get(id) ?? rpcs[id];
    if (!handler) throw new GameServerError(5, "RPC function not found");
    return handler(uid, payload);
  }

  // ---- failure injection

  function takeFailure(key) {
    const index = failures.findIndex((f) => f.key === key);
    if (index < 0) return null;
    const failure = failures[index];
    failure.times -= 1;
    if (failure.times <= 0) failures.splice(index, 1);
    return failure.answer;
  }

  // ---- HTTP

  function sendJson(res, status, body) {
    res.writeHead(status, {
      ...corsHeaders,
      "Content-Type": "application/json",
    });
    res.end(JSON.stringify(body));
  }

  function sendError(res, error) {
    const code = error instanceof GameServerError ? error.code : 13;
    const message =
      error instanceof GameServerError
        ? error.message
        : String(error?.message ?? error);
    sendJson(res, grpcStatus[code] ?? 500, { code, message, error: message });
  }

  function parseJson(text) {
    if (text === "") return {};
    try {
      return JSON.parse(text);
    } catch {
      throw new GameServerError(3, "Improperly formatted JSON");
    }
  }

  function routeHttp(req, url, body) {
    const path = url.pathname;
    const q = url.searchParams;
    const method = req.method;
    const auth = req.headers.authorization;
    if (method === "POST" && path === "/v2/account/authenticate/custom") {
      checkBasic(auth);
      const account = parseJson(body);
      const customId = String(account.id ?? "");
      if (customId.length < 6 || customId.length > 128)
        throw new GameServerError(3, "Custom ID invalid, must be 6-128 bytes.");
      let uid = byCustomId.get(customId);
      let created = false;
      if (!uid) {
        if (q.get("create") !== "true")
          throw new GameServerError(5, "User account not found.");
        const username = q.get("username") ?? "";
        if (username !== "" && userByName(username))
          throw new GameServerError(6, "Username is already in use.");
        uid = addUser({ username: username || undefined, customId });
        created = true;
      }
      return issueSession(uid, created);
    }
    if (method === "POST" && path === "/v2/account/session/refresh") {
      checkBasic(auth);
      const { token } = parseJson(body);
      const entry = refreshTokens.get(token);
      if (!entry || entry.exp * 1000 <= Date.now())
        throw new GameServerError(16, "Refresh token invalid or expired.");
      return issueSession(entry.uid, false);
    }
    const uid = bearerUser(auth);
    const me = users.get(uid);
    if (path === "/v2/account" && method === "GET") {
      const { custom_id, ...user } = me;
      return {
        user: { ...user, online: isOnline(uid) },
        custom_id,
        wallet: "{}",
      };
    }
    if (path === "/v2/account" && method === "PUT") {
      const update = parseJson(body);
      if (
        typeof update.username === "string" &&
        update.username !== me.username
      ) {
        if (userByName(update.username))
          throw new GameServerError(6, "Username is already in use.");
        me.username = update.username;
      }
      for (const key of [
        "display_name",
        "lang_tag",
        "location",
        "timezone",
        "avatar_url",
      ]) {
        if (typeof update[key] === "string") me[key] = update[key];
      }
      me.update_time = nowIso();
      return {};
    }
    if (path === "/v2/friend" && method === "GET") {
      const limit = Number(q.get("limit") ?? 100);
      const start = q.get("cursor")
        ? Number(Buffer.from(q.get("cursor"), "base64").toString())
        : 0;
      const all = Array.from(relations(uid), ([other, friendState]) => ({
        user: publicUser(users.get(other)),
        state: friendState,
        update_time: nowIso(),
      }));
      const page = all.slice(start, start + limit);
      const cursor =
        start + limit < all.length
          ? Buffer.from(String(start + limit)).toString("base64")
          : "";
      return { friends: page, cursor };
    }
    if (path === "/v2/friend" && method === "POST") {
      const targets = [
        ...q.getAll("ids").filter((id) => users.has(id)),
        ...q
          .getAll("usernames")
          .map((name) => userByName(name)?.id)
          .filter(Boolean),
      ];
      if (targets.length === 0)
        throw new GameServerError(3, "No valid ID or username was provided.");
      for (const target of targets) addFriend(uid, target);
      return {};
    }
    if (path === "/v2/friend" && method === "DELETE") {
      for (const id of q.getAll("ids")) removeFriend(uid, id);
      return {};
    }
    if (path === "/v2/friend/friends" && method === "GET") {
      const found = [];
      for (const [friend, friendState] of relations(uid)) {
        if (friendState !== 0) continue;
        for (const [other, otherState] of relations(friend)) {
          if (
            otherState !== 0 ||
            other === uid ||
            relations(uid).get(other) === 0
          )
            continue;
          found.push({ referrer: friend, user: publicUser(users.get(other)) });
        }
      }
      return {
        friends_of_friends: found.slice(0, Number(q.get("limit") ?? 100)),
        cursor: "",
      };
    }
    if (path === "/v2/user" && method === "GET") {
      const ids = q.getAll("ids");
      const names = q.getAll("usernames");
      const found = Array.from(users.values()).filter(
        (u) => ids.includes(u.id) || names.includes(u.username),
      );
      return { users: found.map(publicUser) };
    }
    let match = /^\/v2\/channel\/([^/]+)$/.exec(path);
    if (match && method === "GET") {
      return channelHistory(decodeURIComponent(match[1]), {
        limit: Number(q.get("limit") ?? 100),
        forward: q.get("forward") !== "false",
        cursor: q.get("cursor") ?? undefined,
      });
    }
    match = /^\/v2\/leaderboard\/([^/]+)\/owner\/([^/]+)$/.exec(path);
    if (match && method === "GET") {
      return recordsAroundOwner(
        decodeURIComponent(match[1]),
        decodeURIComponent(match[2]),
        { limit: Number(q.get("limit") ?? 10) },
      );
    }
    match = /^\/v2\/leaderboard\/([^/]+)$/.exec(path);
    if (match && method === "GET") {
      return listRecords(decodeURIComponent(match[1]), {
        limit: Number(q.get("limit") ?? 10),
        cursor: q.get("cursor") ?? undefined,
      });
    }
    match = /^\/v2\/rpc\/([^/]+)$/.exec(path);
    if (match && method === "POST") {
      const id = decodeURIComponent(match[1]);
      // The body is the payload's JSON text sent as a JSON string.
      const inner = parseJson(body);
      const payload = typeof inner === "string" ? parseJson(inner) : inner;
      const answer = runRpc(uid, id, payload);
      return { id, payload: JSON.stringify(answer) };
    }
    throw new GameServerError(5, `no route ${method} ${path}`);
  }

  const server = http.createServer((req, res) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size <= state.maxBodyBytes) chunks.push(chunk);
    });
    req.on("end", () => {
      if (req.method === "OPTIONS") {
        res.writeHead(204, corsHeaders).end();
        return;
      }
      const url = new URL(req.url ?? "/", "http://127.0.0.1");
      const body = Buffer.concat(chunks).toString("utf8");
      const record = {
        transport: "http",
        method: req.method,
        path: url.pathname,
        query: url.search,
        headers: req.headers,
        body,
        at: Date.now(),
      };
      requests.push(record);
      if (size > state.maxBodyBytes) {
        sendError(res, new GameServerError(3, "Request body too large"));
        return;
      }
      const rpcId = /^\/v2\/rpc\/([^/]+)$/.exec(url.pathname)?.[1];
      const failure =
        takeFailure(`${req.method} ${url.pathname}`) ??
        takeFailure(url.pathname) ??
        (rpcId ? takeFailure(rpcId) : null);
      // The request is carried out, but its answer never reaches the client.
      if (failure?.loseAnswer) {
        try {
          routeHttp(req, url, body);
        } catch {
          // Lost either way.
        }
        return;
      }
      if (failure?.delayMs !== undefined) {
        setTimeout(
          () => answerHttp(req, url, body, res),
          failure.delayMs,
        ).unref();
        return;
      }
      if (failure) {
        if (failure.hangMs !== undefined) {
          setTimeout(
            () => sendError(res, new GameServerError(14, "hung")),
            failure.hangMs,
          ).unref();
          return;
        }
        const code = failure.code ?? 13;
        const message = failure.message ?? "injected failure";
        if (failure.raw !== undefined) {
          res.writeHead(failure.status ?? 500, corsHeaders).end(failure.raw);
          return;
        }
        sendJson(res, failure.status ?? grpcStatus[code] ?? 500, {
          code,
          message,
          error: message,
        });
        return;
      }
      answerHttp(req, url, body, res);
    });
  });

  function answerHttp(req, url, body, res) {
    try {
      sendJson(res, 200, wire(routeHttp(req, url, body)));
    } catch (error) {
      sendError(res, error);
    }
  }

  // ---- realtime socket

  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const entry = tokens.get(url.searchParams.get("token") ?? "");
    const refuse = (status) => {
      socket.write(
        `HTTP/1.1 ${status}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`,
      );
      socket.destroy();
    };
    requests.push({
      transport: "ws-upgrade",
      method: "GET",
      path: url.pathname,
      query: url.search,
      headers: req.headers,
      body: "",
      at: Date.now(),
    });
    if (url.pathname !== "/ws") return refuse("404 Not Found");
    if (state.refuseConnections > 0) {
      state.refuseConnections -= 1;
      return refuse("503 Service Unavailable");
    }
    if (!entry || entry.exp * 1000 <= Date.now())
      return refuse("401 Unauthorized");
    wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = {
        ws,
        uid: entry.uid,
        sessionId: randomUUID(),
        status: "",
        appearOnline: url.searchParams.get("status") === "true",
        followed: new Set(),
      };
      sockets.add(conn);
      if (conn.appearOnline)
        fanOutPresence(
          conn.uid,
          [presenceOf(conn.uid, conn.sessionId, "")],
          [],
        );
      ws.on("message", (data) => handleFrame(conn, String(data)));
      ws.on("close", () => closeConn(conn));
    });
  });

  function closeConn(conn) {
    if (!sockets.delete(conn)) return;
    for (const channel of channels.values()) channel.members.delete(conn);
    for (const match of matches.values())
      leaveMatch(match, conn, { lost: true });
    if (conn.appearOnline)
      fanOutPresence(
        conn.uid,
        [],
        [presenceOf(conn.uid, conn.sessionId, conn.status)],
      );
  }

  function handleFrame(conn, text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    frames.push({ dir: "in", uid: conn.uid, message });
    const { cid } = message;
    const answer = (body) => sendFrame(conn, { cid, ...body });
    const fail = (code, text2) =>
      sendFrame(conn, { cid, error: { code, message: text2 } });
    if (message.ping) {
      if (!state.stopPongs) answer({ pong: {} });
      return;
    }
    if (message.match_data_send) {
      const { match_id, op_code, data } = message.match_data_send;
      matchDataSent.push({
        uid: conn.uid,
        match_id,
        op_code,
        data: data ?? "",
        bytes: Buffer.from(data ?? "", "base64"),
      });
      tellMatch({
        kind: "data",
        matchId: match_id,
        uid: conn.uid,
        op: Number(op_code),
      });
      return;
    }
    const kind = Object.keys(message).find((k) => k !== "cid");
    const failure =
      kind === "rpc" ? takeFailure(message.rpc.id) : takeFailure(kind);
    if (failure) {
      if (failure.hangMs !== undefined) return;
      // A socket RPC error always reaches the client as a runtime exception.
      fail(
        kind === "rpc" ? 7 : (failure.code ?? 13),
        failure.message ?? "injected failure",
      );
      return;
    }
    try {
      answer(handleRequest(conn, kind, message[kind] ?? {}));
      // An authoritative match greets every joiner with its snapshot (op code 1).
      if (kind === "match_join") {
        const match = matches.get(message.match_join.match_id);
        const greet = () => sendMatchData(conn, match.id, 1, snapshotOf(match));
        if (heldGreetings === null) greet();
        else heldGreetings.push(greet);
        tellMatch({ kind: "join", matchId: match.id, uid: conn.uid });
      }
    } catch (error) {
      const code = error instanceof GameServerError ? error.code : 13;
      fail(kind === "rpc" ? (code === 5 ? 6 : 7) : code, error.message);
    }
  }

  function handleRequest(conn, kind, body) {
    switch (kind) {
      case "rpc": {
        const payload = body.payload ? JSON.parse(body.payload) : {};
        return {
          rpc: {
            id: body.id,
            payload: JSON.stringify(runRpc(conn.uid, body.id, payload)),
          },
        };
      }
      case "status_follow": {
        const presences = [];
        for (const id of body.user_ids ?? []) {
          conn.followed.add(id);
          presences.push(...currentPresences(id));
        }
        return { status: wire({ presences }) };
      }
      case "status_unfollow":
        for (const id of body.user_ids ?? []) conn.followed.delete(id);
        return {};
      case "status_update": {
        const before = conn.status;
        conn.status = body.status ?? "";
        conn.appearOnline = true;
        fanOutPresence(
          conn.uid,
          [presenceOf(conn.uid, conn.sessionId, conn.status)],
          [presenceOf(conn.uid, conn.sessionId, before)],
        );
        return {};
      }
      case "channel_join":
        return { channel: wire(joinChannel(conn, body)) };
      case "channel_leave":
        channels.get(body.channel_id)?.members.delete(conn);
        return {};
      case "channel_message_send": {
        const message = postMessage(body.channel_id, conn.uid, body.content);
        return {
          channel_message_ack: wire({
            channel_id: message.channel_id,
            message_id: message.message_id,
            code: 0,
            username: message.username,
            create_time: message.create_time,
            update_time: message.update_time,
            persistent: true,
            ...channels.get(body.channel_id).extra,
          }),
        };
      }
      case "match_join": {
        const match = matches.get(body.match_id);
        if (!match) throw new GameServerError(4, "Match not found");
        const code = body.metadata?.join_code ?? "";
        if (
          !match.isPublic &&
          match.creator !== conn.uid &&
          code !== match.joinCode
        )
          throw new GameServerError(5, "Match join rejected");
        match.members.set(conn.uid, conn);
        const presences = Array.from(match.members.values(), (m) =>
          presenceOf(m.uid, m.sessionId, ""),
        );
        return {
          match: wire({
            match_id: match.id,
            authoritative: true,
            label: JSON.stringify({ table_code: match.settings.table_code }),
            size: match.members.size,
            presences,
            self: presenceOf(conn.uid, conn.sessionId, ""),
          }),
        };
      }
      case "match_leave": {
        const match = matches.get(body.match_id);
        if (match) leaveMatch(match, conn);
        return {};
      }
      default:
        throw new GameServerError(3, `unsupported message ${kind}`);
    }
  }

  function sendMatchData(conn, matchId, opCode, payload) {
    const data =
      payload === null || payload === undefined
        ? ""
        : Buffer.from(JSON.stringify(payload)).toString("base64");
    sendFrame(conn, {
      match_data: wire({ match_id: matchId, op_code: String(opCode), data }),
    });
  }

  // The match's players: its creator first while still in it, joined or not, then the members.
  function matchPlayerIds(match) {
    const members = Array.from(match.members.keys());
    if (!match.creatorIn || members.includes(match.creator)) return members;
    return [match.creator, ...members];
  }

  // The lobby as the match handler reports it; tests change fields with setMatchSnapshot.
  function snapshotOf(match) {
    const table = tables.find((t) => t.code === match.settings.table_code);
    return {
      phase: "LOBBY",
      players: matchPlayerIds(match).map((uid) => ({
        user_id: uid,
        username: users.get(uid)?.username ?? "",
        ready: match.ready.has(uid),
        game_ready: match.gameReady.has(uid),
        best_score: match.scores.get(uid) ?? 0,
      })),
      settings: { ...match.settings, table_name: table?.name ?? "" },
      settings_complete: match.settings.table_code !== "",
      host_id: match.creator,
      host_username: users.get(match.creator)?.username ?? "",
      creator_id: match.creator,
      join_code: match.joinCode,
      ...match.snapshotFields,
    };
  }

  // Sends match data to every member of the match (or to one user).
  function pushMatchData(matchId, opCode, payload, { to } = {}) {
    const match = matchOf(matchId);
    for (const conn of match.members.values()) {
      if (to && conn.uid !== to) continue;
      sendMatchData(conn, matchId, opCode, payload);
    }
  }

  await new Promise((resolve) =>
    server.listen(options.port ?? 0, "127.0.0.1", resolve),
  );
  const { port } = server.address();

  return {
    host: "127.0.0.1",
    port,
    url: `http://127.0.0.1:${port}`,
    serverKey,
    requests,
    frames,
    matchDataSent,
    notificationsSent,
    users,
    scoreSessions,
    matches,
    addUser,
    userByName,
    befriend,
    // A friend request from one user to another, as POST /v2/friend makes it.
    requestFriend: (from, to) => addFriend(from, to),
    setMatchSnapshot(matchId, fields) {
      const match = matchOf(matchId);
      match.snapshotFields = { ...match.snapshotFields, ...fields };
    },
    snapshotOf: (matchId) => snapshotOf(matchOf(matchId)),
    matchPlayerIds: (matchId) => matchPlayerIds(matchOf(matchId)),
    // listener(event) for each match event; returns the function that stops it.
    onMatchEvent(listener) {
      matchListeners.add(listener);
      return () => matchListeners.delete(listener);
    },
    setStatus,
    pushNotification: (uid, notification) => notify(uid, notification),
    pushMatchData,
    postMessage,
    joinDmAs(uid, peer) {
      const dm = dmChannelId(uid, peer);
      if (!channels.has(dm.id))
        channels.set(dm.id, {
          id: dm.id,
          type: 2,
          extra: { user_id_one: dm.one, user_id_two: dm.two },
          messages: [],
          members: new Set(),
        });
      return dm.id;
    },
    writeRecord,
    // A season board, read as the points its tournaments' places give; boards() names the
    // tournament boards at each read.
    setSeasonBoard(id, boards) {
      seasonBoards.set(id, boards);
    },
    // The board's records, best first, with their ranks as the game server gives them.
    rankedRecords,
    // Every board's records, to be given back to loadRecords by a later run.
    savedRecords: () =>
      Object.fromEntries(
        Array.from(leaderboards, ([id, records]) => [
          id,
          Array.from(records.values()),
        ]),
      ),
    loadRecords(saved) {
      for (const [id, records] of Object.entries(saved ?? {}))
        for (const record of records)
          board(id).set(record.owner_id, { ...record });
    },
    // The direct channels and what was said in them, to be given back to loadChannels by a
    // later run.
    savedChannels: () =>
      Array.from(channels.values())
        .filter((channel) => channel.type === 2)
        .map(({ id, type, extra, messages }) => ({
          id,
          type,
          extra,
          messages,
        })),
    loadChannels(saved) {
      for (const { id, type, extra, messages } of saved ?? [])
        channels.set(id, {
          id,
          type,
          extra,
          messages: messages.slice(),
          members: channels.get(id)?.members ?? new Set(),
        });
    },
    // A match made by another player, as create_match_rpc makes it.
    createMatch: (creatorId, settings = {}) =>
      rpcs.create_match_rpc(creatorId, settings),
    setRpc: (id, handler) => rpcOverrides.set(id, handler),
    clearRpc: (id) => rpcOverrides.delete(id),
    // key: an RPC id, a path, "METHOD /path" or a realtime message kind; answer:
    // { status?, code?, message?, raw? }, { hangMs } (an error after that time) or, over
    // HTTP, { delayMs } (the normal answer, late) or { loseAnswer: true } (carried out,
    // never answered).
    failNext(key, answer = {}, times = 1) {
      failures.push({ key, answer, times });
    },
    // Holds the greeting snapshots of new joins until called with false, as a slow
    // match handler would.
    holdJoinSnapshots(hold = true) {
      if (hold) {
        heldGreetings ??= [];
        return;
      }
      const waiting = heldGreetings ?? [];
      heldGreetings = null;
      for (const greet of waiting) greet();
    },
    stopPongs(stop = true) {
      state.stopPongs = stop;
    },
    refuseConnections(count) {
      state.refuseConnections = count;
    },
    // Closes the user's sockets abnormally, as a lost connection does.
    dropSocket(uid) {
      for (const conn of Array.from(sockets))
        if (conn.uid === uid) conn.ws.terminate();
    },
    // Makes every issued access token expire now (refresh tokens stay valid).
    expireSessions() {
      for (const entry of tokens.values())
        entry.exp = Math.floor(Date.now() / 1000) - 1;
    },
    setTokenLifetime(seconds) {
      state.tokenLifetimeSec = seconds;
    },
    setOmitZeroValues(on) {
      state.omitZeroValues = on;
    },
    setSignedSessions(on) {
      state.signedSessions = on;
    },
    setMaxBodyBytes(bytes) {
      state.maxBodyBytes = bytes;
    },
    setScoreOf(fn) {
      state.scoreOf = fn ?? defaultScoreOf;
    },
    connectedSockets: (uid) =>
      Array.from(sockets).filter((c) => c.uid === uid).length,
    close: () =>
      new Promise((resolve) => {
        for (const conn of sockets) conn.ws.terminate();
        wss.close();
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const fake = await startFakeGameServer({
    port: Number(process.argv[2] ?? 0),
  });
  process.stdout.write(
    `${JSON.stringify({ url: fake.url, port: fake.port })}\n`,
  );
}
