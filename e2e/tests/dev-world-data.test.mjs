// The development world's data without the program: one clock and one calendar across
// visits and starts on the same data folder, today's advent door among the running
// tournaments, the match length the world plays in its matches' settings, match ids in the
// real server's form, and what was said in the chat kept across starts. It serves the web API
// and the game server on the build's fixed ports, as the boot tests do.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import WebSocket from "ws";
import { programPath, waitFor } from "../harness.mjs";
import { chatLines, profile } from "../dev-world/sample.mjs";
import "./boot-support.mjs";

const buildDir = path.resolve(path.dirname(programPath()), "..");
process.env.TAVRIX_PROGRAM = programPath();
const { startDevWorld } = await import("../dev-world/world.mjs");

const chatLineCount = Object.values(chatLines).flat().length;

// The hour of the day of a time as the program shows it.
const shownHour = (iso) =>
  Number(new Intl.DateTimeFormat("en-GB", { timeZone: "Europe/Paris", hour: "2-digit", hourCycle: "h23" }).format(new Date(iso)));

async function get(world, route) {
  const response = await fetch(`${world.service.url}${route}`);
  assert.equal(response.status, 200, route);
  return (await response.json()).data;
}

// The player online on the world's game server, as the program is once signed in.
async function playerOnline(world) {
  const server = world.gameServer.url;
  const response = await fetch(`${server}/v2/account/authenticate/custom?create=false`, {
    method: "POST",
    headers: { Authorization: `Basic ${Buffer.from(`${world.gameServer.serverKey}:`).toString("base64")}` },
    body: JSON.stringify({ id: profile.uuid }),
  });
  const { token } = await response.json();
  const socket = new WebSocket(`${server.replace(/^http/, "ws")}/ws?token=${encodeURIComponent(token)}&status=true`);
  await new Promise((resolve, reject) => {
    socket.once("open", resolve);
    socket.once("error", reject);
  });
  return socket;
}

const history = (world, friend) => {
  const channel = world.gameServer.joinDmAs(world.ids[friend], world.ids.player);
  return world.gameServer.savedChannels().find((c) => c.id === channel)?.messages ?? [];
};
const allLines = (world) => ["carla", "bruno"].flatMap((friend) => history(world, friend));

describe("the development world's data across starts", () => {
  let dataDir;
  let world = null;
  const start = async () => {
    // A case that failed left its world up.
    await stop();
    world = await startDevWorld({ dataDir, buildDir, chatEveryMs: 20, matchClockSeconds: 90 });
    return world;
  };
  const stop = async () => {
    await world?.close();
    world = null;
  };

  before(async () => {
    dataDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-world-data-"));
  });
  after(async () => {
    await stop();
    await rm(dataDir, { recursive: true, force: true });
  });

  it("keeps one clock and one calendar across visits and starts, and runs today's door among the tournaments", async () => {
    const first = await start();
    const calendar = await get(first, "/api/v1/advent/current");
    const active = await get(first, "/api/v1/tournaments/active");
    const season = await get(first, "/api/v1/seasons/current");
    const news = await get(first, "/api/v1/news/latest");
    const stamp = Date.now();
    await waitFor("the clock to move on", () => Date.now() > stamp + 1);
    const again = await get(first, "/api/v1/advent/current");
    assert.deepEqual(
      again.days.map((door) => [door.unlocksAt, door.endsAt]),
      calendar.days.map((door) => [door.unlocksAt, door.endsAt]),
    );
    assert.deepEqual(again.next, calendar.next);

    // A door's window is a day, from the unlock hour to the same hour the next day, hours in the
    // time zone the program shows them in, as the calendar's text names them.
    for (const door of calendar.days) {
      assert.equal(Date.parse(door.endsAt) - Date.parse(door.unlocksAt), 86_400_000);
      assert.equal(shownHour(door.unlocksAt), calendar.unlockHour, door.unlocksAt);
      assert.equal(shownHour(door.endsAt), calendar.closeHour, door.endsAt);
    }
    const today = calendar.days.find((door) => door.state === "live");
    assert.ok(today, "a door open today");
    assert.equal(calendar.todayDayNumber, today.dayNumber);
    const door = active.find((t) => t.publicId === today.tournament.publicId);
    assert.ok(door, `the active list holds ${today.tournament.publicId}: ${active.map((t) => t.publicId)}`);
    assert.deepEqual(
      { code: door.game.code, advent: door.advent, autoRegister: door.autoRegister, status: door.status },
      { code: today.game.code, advent: { dayNumber: today.dayNumber }, autoRegister: true, status: "active" },
    );

    await stop();
    const second = await start();
    const later = await get(second, "/api/v1/advent/current");
    assert.deepEqual(
      later.days.map((d) => [d.unlocksAt, d.endsAt]),
      calendar.days.map((d) => [d.unlocksAt, d.endsAt]),
    );
    const times = (list) => list.map((t) => [t.publicId, t.startsAt, t.endsAt]);
    assert.deepEqual(times(await get(second, "/api/v1/tournaments/active")), times(active));
    const nextSeason = await get(second, "/api/v1/seasons/current");
    assert.deepEqual([nextSeason.startsAt, nextSeason.endsAt], [season.startsAt, season.endsAt]);
    assert.deepEqual(
      (await get(second, "/api/v1/news/latest")).map((item) => item.createdAt),
      news.map((item) => item.createdAt),
    );
    await stop();
  });

  it("gives its matches the length it plays, under ids of the real server's form", async () => {
    const running = await start();
    const settings = running.gameServer.matches.get(running.match.match_id).settings;
    assert.equal(settings.duration_minutes, 1.5);
    assert.match(running.match.match_id, /^[0-9a-f-]{36}\.server$/);
    await stop();
  });

  it("keeps what was said across starts", async () => {
    const running = await start();
    const socket = await playerOnline(running);
    await waitFor("the friends' lines", () => allLines(running).length === chatLineCount, { timeoutMs: 30_000 });
    const channel = running.gameServer.joinDmAs(running.ids.carla, running.ids.player);
    running.gameServer.postMessage(channel, running.ids.player, { text: "J’arrive !" });
    socket.close();
    await stop();

    const next = await start();
    const kept = allLines(next).map((line) => JSON.parse(line.content).text);
    assert.equal(kept.length, chatLineCount + 1);
    assert.ok(kept.includes("J’arrive !"));
    await stop();
  });
});
