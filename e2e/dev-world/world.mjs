// A development world on loopback for the program as the build configures it: the fake web
// API and the fake game server with a sample catalogue, news, competitions and two friends,
// signed table packages, the framework package, and a demo VPX folder whose VPinballX64.exe
// runs the fake VPX.
//
// The program reads VPX's version from VPinballX64.exe (a PE file) and starts VPX from that
// same path, in VPX's folder. The demo VPX folder's VPinballX64.exe is therefore a link to
// /proc/self/cwd/vpx-player: read by the program, which runs in `programFolder`, it is the PE
// file there; started, it is the fake VPX beside the link.
import { randomBytes } from "node:crypto";
import { chmod, copyFile, mkdir, readFile, rename, rm, symlink, writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";
import { pointsForPlace, startFakeGameServer } from "../fake-game-server.mjs";
import { readBuildSettings } from "../harness.mjs";
import { buildFrameworkPackage, layOutVpx, writePe } from "../tests/boot-support.mjs";
import { startFakeService, startFakeWebApi } from "../fake-web-api.mjs";
import { buildTablePackage } from "../tests/table-packages.mjs";
import { hostMatches } from "./match-host.mjs";
import {
  advent,
  adventTournament,
  catalogueEntry,
  chatLines,
  friends,
  newsItems,
  profile,
  seasons,
  tableArt,
  tables,
  tournamentScores,
  tournaments,
} from "./sample.mjs";

export const vpxPlayerName = "vpx-player";
export const frameworkVersion = 4;

// The world's folders under its data folder; the program's own go in home, config, data,
// cache, runtime and tmp.
export function worldFolders(dataDir) {
  const at = (name) => path.join(dataDir, name);
  return {
    data: dataDir,
    vpx: at("VPX"),
    programFolder: at("program"),
    home: at("home"),
    config: at("config"),
    appData: at("data"),
    cache: at("cache"),
    runtime: at("runtime"),
    tmp: at("tmp"),
    // What the services keep between runs: accounts, keys, players and their records.
    services: at("services.json"),
  };
}

// What an earlier run of the world kept, or null on a first run.
async function readKept(file) {
  try {
    return JSON.parse(await readFile(file, "utf8"));
  } catch (error) {
    if (error.code === "ENOENT") return null;
    throw new Error(`cannot read the world's kept data ${file}: ${error.message}`);
  }
}

// Written whole to a side file first, so that a run killed mid-way keeps the last good copy.
async function writeKept(file, kept) {
  const side = `${file}.new`;
  await writeFile(side, `${JSON.stringify(kept, null, 1)}\n`);
  await rename(side, file);
}

// Resolves when the port is free on 127.0.0.1; rejects with a one-line reason otherwise.
function checkPortFree(port, what) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", (error) =>
      reject(
        new Error(
          error.code === "EADDRINUSE"
            ? `port ${port} (${what}) is already taken on 127.0.0.1: another world or service runs there`
            : `port ${port} (${what}): ${error.message}`,
        ),
      ),
    );
    server.listen(port, "127.0.0.1", () => server.close(() => resolve()));
  });
}

// The demo VPX set-up: VPinMAME 1.42 with its DLLs and NVRAM folder, the fake VPX as
// vpx-player and the link (left to the installer in the framework package, as ZIP files
// carry no links).
async function layOutDemoVpx(folder, fakeVpx, { link: withLink = true } = {}) {
  const link = path.join(folder, "VPinballX64.exe");
  // An earlier run's link first: the PE file written below would go through it.
  await rm(link, { force: true });
  await layOutVpx(folder);
  await mkdir(path.join(folder, "VPinMAME", "nvram"), { recursive: true });
  await rm(link, { force: true });
  await copyFile(fakeVpx, path.join(folder, vpxPlayerName));
  await chmod(path.join(folder, vpxPlayerName), 0o755);
  if (withLink) await symlink(`/proc/self/cwd/${vpxPlayerName}`, link);
}

const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

// Closes the world and ends the process on the first of SIGTERM, SIGINT and SIGHUP.
export function closeOnSignals(world) {
  let closing = false;
  const end = async () => {
    if (closing) return;
    closing = true;
    await world.close();
    process.exit(0);
  };
  for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, end);
}

// Rejects with a one-line reason when a port the build's settings name is taken.
export async function checkPorts() {
  const settings = await readBuildSettings();
  await checkPortFree(Number(new URL(settings.webApiHost).port), "web API");
  await checkPortFree(settings.gameServerPort, "game server");
  await checkPortFree(Number(new URL(settings.updaterEndpoint).port), "update server");
}

/**
 * Starts the world. buildDir holds the fakes (tests/fakes/fake_vpx, tests/fakes/pe_file);
 * log(event) gets what happens; a match's game lasts matchClockSeconds, whatever the duration its
 * lobby shows, so that a match is played through while one watches. Resolves with
 * { folders, service, gameServer, ids, match, close() }.
 */
export async function startDevWorld({
  dataDir,
  buildDir,
  log = () => undefined,
  chatEveryMs = 5_000,
  matchClockSeconds = 120,
  // News items served before the sample's (a benchmark's long body).
  extraNews = [],
}) {
  await checkPorts();
  const settings = await readBuildSettings();
  const webPort = Number(new URL(settings.webApiHost).port);

  const folders = worldFolders(dataDir);
  const kept = await readKept(folders.services);
  for (const key of ["home", "config", "appData", "cache", "tmp", "programFolder"])
    await mkdir(folders[key], { recursive: true });
  await mkdir(folders.runtime, { recursive: true, mode: 0o700 });
  await chmod(folders.runtime, 0o700);
  const fakeVpx = path.join(buildDir, "tests", "fakes", "fake_vpx", "fake_vpx");
  // What the program reads as VPinballX64.exe: VPX 10.8.
  await writePe(path.join(folders.programFolder, vpxPlayerName), "10.8.0.1");
  // Laid out again over what an earlier run left, installed tables included.
  await layOutDemoVpx(folders.vpx, fakeVpx);

  // The world's clock starts at its first run: the seasons, tournaments, news and calendar
  // keep their times across visits and starts on the same data.
  const origin = kept?.origin ?? Date.now();
  const now = origin;
  const base = settings.webApiHost;
  const media = (table, kind) => `${base}/media/${table.id}/original/${kind}.png`;
  const catalogue = tables.map((table) => catalogueEntry(table, media));
  const data = (body) => ({ body: { data: body } });
  const png = (bytes) => ({ bytes, headers: { "Content-Type": "image/png" } });
  const routes = {};
  const sizes = { poster: [240, 340], hero: [960, 400], banner: [800, 260] };
  for (const table of tables) {
    for (const [kind, [width, height]] of Object.entries(sizes))
      routes[`GET /media/${table.id}/original/${kind}.png`] = png(tableArt(table, width, height));
  }

  // Packages, signed with the test key: the table (whose script names its ROM) and its ROM; the
  // NVRAM beside them.
  const packages = await Promise.all(
    tables.map((table) =>
      buildTablePackage({
        code: table.code,
        name: table.name,
        files: [
          {
            name: `${table.code}.vpx`,
            software: "VPX",
            subset: "tables",
            // The script's ROM, which the fake VPX's emulator then reports running.
            bytes: Buffer.concat([Buffer.from(`Const cGameName = "${table.rom}"\n`), randomBytes(2 * 1024 * 1024)]),
          },
          { name: `${table.rom}.zip`, software: "PINMAME", subset: "roms", bytes: randomBytes(16 * 1024) },
        ],
      }),
    ),
  );
  let service;
  tables.forEach((table, index) => {
    const entry = catalogue[index];
    // The table page shows its screenshots straight from the address: https or data: only.
    const shots = [0, 60, 120].map(
      (shift) => `data:image/png;base64,${tableArt({ ...table, hue: table.hue + shift }, 480, 270).toString("base64")}`,
    );
    routes[`GET /api/v1/games/${table.id}`] = data({
      ...entry,
      machineDetailsUrl: `https://example.org/machines/${table.code}`,
      screenshotUrls: shots,
      screenshotUrlsLarge: [],
    });
    routes[`GET /api/v1/games/${table.id}/latest-release`] = () =>
      data({ url: `${service.url}/files/${table.code}.vpxpack`, version: "1.0.0", tableAuthor: "Tavrix", dmd: null });
    // In pieces, so that the install's progress shows.
    routes[`GET /files/${table.code}.vpxpack`] = { bytes: packages[index], chunkBytes: 64 * 1024, chunkDelayMs: 250 };
    routes[`GET /api/v1/games/${table.code}/solo-play-settings`] = data({
      rom: table.rom,
      tableAuthor: "Tavrix",
      dmd: null,
      nvramPath: null,
    });
    routes[`GET /api/v1/games/${table.code}/latest-release/nvram`] = () =>
      data({ signedUrlLink: `${service.url}/files/${table.rom}.nv` });
    routes[`GET /files/${table.rom}.nv`] = { bytes: randomBytes(2048) };
  });

  const [currentSeason, pastSeason] = seasons(now);
  const { active, closed, autumn } = tournaments(now);
  const tournamentsOf = (season) => (season === currentSeason ? [...active, ...closed] : autumn);
  const boardOf = (tournament) => tournament.nakamaLeaderboardId || `tournament_${tournament.publicId}`;
  const seasonBoardOf = (season) => `season_${season.publicId}`;
  // The tournaments the player joined.
  const registrations = new Set(kept?.registrations ?? []);
  const players = {};
  routes["GET /api/v1/games/with-release"] = data(catalogue);
  routes["GET /api/v1/games/recent"] = data([...catalogue].sort((a, b) => b.createdAt.localeCompare(a.createdAt)));
  routes["GET /api/v1/news/latest"] = data([...extraNews, ...newsItems(now)]);
  // The device page of the site: the world registers the device by itself.
  const devicePage =
    "<!doctype html><meta charset=utf-8><title>Tavrix</title>" +
    "<p>Tavrix: this device is being registered; go back to the program.</p>";
  for (const locale of ["fr", "en"]) routes[`GET /${locale}/account/device/register`] = { raw: devicePage };

  // The web API's account and the game server's players.
  const gameServer = await startFakeGameServer({
    port: settings.gameServerPort,
    tables: tables.map(({ code, name, rom }) => ({ code, name, rom })),
    // A tournament game starts as the game server allows it: today's door of the calendar, or
    // a running tournament the player joined, each on its own table.
    checkTournamentStart: (_uid, { tournamentId, table }) => {
      const door = advent(Date.now(), origin).days.find((d) => d.tournament?.publicId === tournamentId);
      if (door) {
        if (door.state !== "live") return "tournament outside play window";
        return door.game.code === table ? null : "game_code mismatch";
      }
      const tournament = active.find((t) => t.publicId === tournamentId);
      if (!tournament) return "tournament gone";
      if (tournament.game.code !== table) return "game_code mismatch";
      return tournament.autoRegister || registrations.has(tournamentId) ? null : "tournament not registered";
    },
    // The lobby shows the length the world plays.
    matchMinutes: matchClockSeconds / 60,
    // A score that grows with each snapshot, as a game goes on.
    scoreOf: (_bytes, payload) => {
      const score = 1_250_000 + 730_000 * Number(payload.seq ?? 0);
      log({ event: "score", seq: Number(payload.seq ?? 0), score });
      return score;
    },
  });
  // The players keep their ids from one run to the next, and with them their records.
  const keptId = (name) => (kept?.ids?.[name] ? { id: kept.ids[name] } : {});
  const ids = { player: gameServer.addUser({ ...keptId("player"), username: profile.username, customId: profile.uuid }) };
  for (const name of friends) {
    ids[name] = gameServer.addUser({ ...keptId(name), username: name });
    gameServer.befriend(ids.player, ids[name]);
  }
  // The seasons' boards add up the points of their tournaments' places.
  for (const season of [currentSeason, pastSeason])
    gameServer.setSeasonBoard(seasonBoardOf(season), () => tournamentsOf(season).map(boardOf));
  const ownerOf = (name) => (name === profile.username ? profile.uuid : ids[name]);
  const standingsOf = (season) =>
    gameServer.rankedRecords(seasonBoardOf(season)).map((record) => ({
      rank: Number(record.rank),
      score: Number(record.score),
      ownerId: record.owner_id === ids.player ? profile.uuid : record.owner_id,
      username: record.username,
      avatarUrl: null,
    }));
  // A tournament as the player is given it: their place and its points, the number of ranked
  // players and, once it is over, its winner, all read from its board.
  const withResults = (tournament) => {
    const ranked = gameServer.rankedRecords(boardOf(tournament));
    const mine = ranked.find((record) => record.owner_id === ids.player);
    return {
      ...tournament,
      registered: registrations.has(tournament.publicId),
      winner: tournament.status === "closed" ? (ranked[0]?.username ?? null) : null,
      myResult: mine ? { rank: Number(mine.rank), points: pointsForPlace(Number(mine.rank)) } : null,
      participants: ranked.length,
    };
  };
  // Today's door of the calendar runs beside the season's tournaments.
  const liveDoors = () => advent(Date.now(), origin).days.filter((door) => door.state === "live");
  routes["GET /api/v1/tournaments/active"] = () =>
    data([...active, ...liveDoors().map(adventTournament)].map(withResults));
  routes["GET /api/v1/advent/current"] = () => {
    const calendar = advent(Date.now(), origin);
    const days = calendar.days.map((door) => {
      const { myResult, participants } = withResults(door.tournament);
      return door.state === "locked" ? door : { ...door, myResult, participants: Math.max(participants, door.participants) };
    });
    return data({ ...calendar, days });
  };
  for (const tournament of active)
    routes[`POST /api/v1/tournaments/${tournament.publicId}/participate`] = () => {
      registrations.add(tournament.publicId);
      return data({ registered: true });
    };
  routes["GET /api/v1/seasons"] = data([currentSeason, pastSeason]);
  routes["GET /api/v1/seasons/current"] = data(currentSeason);
  for (const season of [currentSeason, pastSeason]) {
    // The calendar's season lists today's door too; its points stay those of its own tournaments.
    const listed = () => (season === currentSeason ? [...tournamentsOf(season), ...liveDoors().map(adventTournament)] : tournamentsOf(season));
    routes[`GET /api/v1/seasons/${season.publicId}/tournaments`] = () => data(listed().map(withResults));
    routes[`GET /api/v1/seasons/${season.publicId}/standings`] = () => data({ season, standings: standingsOf(season) });
  }
  // A player's line in each season they scored in.
  const seasonLinesOf = (name) =>
    [currentSeason, pastSeason].flatMap((season) => {
      const rows = standingsOf(season);
      const line = rows.find((row) => row.ownerId === ownerOf(name));
      return line
        ? [{ slug: season.slug, name: season.name, status: season.isCurrent ? "open" : "closed", rank: line.rank, players: rows.length, points: line.score }]
        : [];
    });
  // A player's best scores are their records on the tables' boards, as the games left them.
  const bestScoresOf = (owner) =>
    tables.flatMap((table) => {
      const record = gameServer.rankedRecords(`global_${table.code}`).find((r) => r.owner_id === owner);
      return record ? [{ gameCode: table.code, gameName: table.name, score: Number(record.score), rank: Number(record.rank) }] : [];
    });
  const playerCard = (name, self) => ({
    isSelf: self,
    username: name,
    nakamaUserId: ids[self ? "player" : name],
    avatarUrl: self ? (service.state.profile.avatarUrl ?? null) : null,
    memberSince: self ? new Date(now).toISOString() : "2025-03-14T10:00:00Z",
    initials: name.slice(0, 2).toUpperCase(),
    bestScores: bestScoresOf(ids[self ? "player" : name]),
    seasons: seasonLinesOf(name),
    achievements: [],
  });
  players[profile.username] = () => data(playerCard(profile.username, true));
  players[ids.player] = players[profile.username];
  for (const name of friends) {
    players[name] = () => data(playerCard(name, false));
    players[ids[name]] = players[name];
  }
  for (const [ref, answer] of Object.entries(players)) routes[`GET /api/v1/players/${ref}`] = answer;
  for (const [publicId, scores] of Object.entries(tournamentScores))
    for (const [name, score] of Object.entries(scores)) gameServer.writeRecord(`tournament_${publicId}`, ids[name], score);
  for (const [board, records] of [
    ["global_mm", [[ids.bruno, 98_000_000], [ids.carla, 61_500_000]]],
    ["global_afm", [[ids.carla, 4_400_000_000]]],
  ])
    for (const [owner, score] of records) gameServer.writeRecord(board, owner, score);
  gameServer.loadRecords(kept?.records);
  // What was said stays said: the channels come back, and the friends go on from the line
  // they had reached.
  gameServer.loadChannels(kept?.channels);
  let chatSent = kept?.chatSent ?? 0;
  const match = gameServer.createMatch(ids.carla, {
    table_code: "mm",
    is_public: true,
    game_name: "Soirée de Carla",
  });
  const stopHosting = hostMatches(gameServer, { tables, clockSeconds: matchClockSeconds, log });

  service = await startFakeService({
    profile,
    framework: {
      version: frameworkVersion,
      vpinmameVersion: "3.6.0",
      zentoloVersion: null,
      // The framework's VPX plays too: the same link and fake VPX as the demo folder.
      bytes: await buildFrameworkPackage("/dev/null", {
        layOut: (folder) => layOutDemoVpx(folder, fakeVpx, { link: false }),
        afterCopy: [
          `chmod 755 "$target/${vpxPlayerName}"`,
          `rm -f "$target/VPinballX64.exe" && ln -s ${quote(`/proc/self/cwd/${vpxPlayerName}`)} "$target/VPinballX64.exe" || exit 3`,
        ],
      }),
    },
    port: webPort,
    routes,
  });
  for (const [apiKey, deviceName] of kept?.apiKeys ?? []) service.state.apiKeys.set(apiKey, deviceName);
  if (kept?.profile) service.setProfile({ ...service.state.profile, ...kept.profile });

  // The update server: this build is the latest.
  const updates = await startFakeWebApi(
    { "GET /setup/release.json": { status: 204 } },
    { port: Number(new URL(settings.updaterEndpoint).port) },
  );

  // A device that asked for its token is registered a moment later, as if its owner signed
  // in on the site.
  const seen = new Map();
  const timers = [];
  const every = (ms, work) => timers.push(setInterval(work, ms));
  every(250, () => {
    for (const [token, device] of service.state.devices) {
      if (device.status !== "pending") continue;
      if (!seen.has(token)) seen.set(token, Date.now());
      else if (Date.now() - seen.get(token) >= 1500) {
        service.registerDevice(token);
        log({ event: "device-registered" });
      }
    }
  });

  // Once the player is online, the friends come online, then write a few lines.
  let online = false;
  every(250, () => {
    if (online || gameServer.connectedSockets(ids.player) === 0) return;
    online = true;
    log({ event: "player-online" });
    const later = (ms, work) => timers.push(setTimeout(work, ms));
    later(2_000, () => gameServer.setStatus(ids.bruno, JSON.stringify({ v: 1, s: "idle" })));
    later(4_000, () =>
      gameServer.setStatus(ids.carla, JSON.stringify({ v: 1, s: "lobby", t: "mm", m: match.match_id })),
    );
    const lines = [
      ["carla", chatLines.carla[0]],
      ["bruno", chatLines.bruno[0]],
      ["carla", chatLines.carla[1]],
      ["bruno", chatLines.bruno[1]],
      ["carla", chatLines.carla[2]],
    ];
    lines.slice(chatSent).forEach(([name, text], index) =>
      later(6_000 + index * chatEveryMs, () => {
        const channel = gameServer.joinDmAs(ids[name], ids.player);
        gameServer.postMessage(channel, ids[name], { text });
        chatSent += 1;
        log({ event: "chat", from: name });
      }),
    );
  });

  // The services' data, kept whenever it changes and once more at the end.
  const keptNow = () =>
    JSON.stringify({
      ids,
      apiKeys: Array.from(service.state.apiKeys),
      profile: service.state.profile,
      records: gameServer.savedRecords(),
      registrations: Array.from(registrations),
      origin,
      channels: gameServer.savedChannels(),
      chatSent,
    });
  let lastKept = null;
  let keeping = Promise.resolve();
  const keep = () => {
    const now = keptNow();
    if (now === lastKept) return keeping;
    lastKept = now;
    keeping = keeping
      .then(() => writeKept(folders.services, JSON.parse(now)))
      .catch((error) => log({ event: "keep-failed", message: error.message }));
    return keeping;
  };
  await keep();
  every(1_000, keep);

  const close = async () => {
    for (const timer of timers) {
      clearInterval(timer);
      clearTimeout(timer);
    }
    stopHosting();
    await keep();
    await Promise.allSettled([service.close(), gameServer.close(), updates.close()]);
  };
  return { folders, service, gameServer, ids, match, close };
}
