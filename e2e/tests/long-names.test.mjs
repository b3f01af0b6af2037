// Every outside name 10,000 characters long, in the real program against the fake web API and
// game server: the table's name and brand, the season's, the running tournament's, every
// player's (friends, standings, the match's host, the sender of each direct message), the
// match's own name. Each page of both faces is walked and fails on an element wider than the
// window or its clipping box allows, or a name taller than a few lines. Screenshots at 1366×768
// (desktop) and at the screen's size (console), in French and English.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { pathname, screenshot, setLocale, startService } from "./boot-support.mjs";
import { day, iso, seasonRecord, tournamentRecord } from "./competition-records.mjs";
import { consolePage, fillsScreen, startWindowManager, stopConsoleRun } from "./console-support.mjs";
import { bootSignedIn } from "./settings-support.mjs";

const profile = { id: 7, uuid: "0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b", username: "ada", initials: "ADA", avatarUrl: null };
// One word of 10,000 characters (no break anywhere) for each kind of name; the mark finds it on the page.
const mark = "Qzx";
const long = (word) => `${word}${mark}`.repeat(Math.ceil(10_000 / (word.length + mark.length))).slice(0, 10_000);
const names = {
  table: long("Table"),
  brand: long("Marque"),
  season: long("Saison"),
  tournament: long("Tournoi"),
  friend: long("Ami"),
  host: long("Hote"),
  rival: long("Rival"),
  match: long("Match"),
};
const code = "lng";
const data = (body) => ({ body: { data: body } });

// The boxes that break their bounds: the page wider than the window; an element holding a long
// name that is taller than a few lines, or that runs past the window or the nearest box that
// clips or scrolls it.
const overflowScript = `
  const mark = arguments[0];
  const faults = [];
  const width = innerWidth;
  if (document.documentElement.scrollWidth > width + 1) faults.push({ page: document.documentElement.scrollWidth, width });
  const clipping = (element) => {
    for (let parent = element.parentElement; parent && parent !== document.body; parent = parent.parentElement) {
      const style = getComputedStyle(parent);
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible') return parent;
    }
    return null;
  };
  const holders = new Set();
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode())
    if (node.nodeValue.includes(mark)) holders.add(node.parentElement);
  for (const element of holders) {
    const box = element.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const style = getComputedStyle(element);
    const lineHeight = parseFloat(style.lineHeight) || parseFloat(style.fontSize) * 1.3;
    const text = document.createRange();
    text.selectNodeContents(element);
    const shown = text.getBoundingClientRect();
    const what = element.tagName + ' ' + (element.textContent ?? '').slice(0, 24);
    const clipper = clipping(element);
    const clip = clipper?.getBoundingClientRect() ?? null;
    // A box that scrolls sideways because of a name has let it run past its width.
    if (clipper && ['auto', 'scroll'].includes(getComputedStyle(clipper).overflowX) && clipper.scrollWidth > clipper.clientWidth + 1)
      faults.push({
        what: clipper.tagName,
        scrollWidth: clipper.scrollWidth,
        clientWidth: clipper.clientWidth,
        // What runs past it, for the message.
        wider: [...clipper.querySelectorAll('*')].filter((e) => e.scrollWidth > clipper.clientWidth).map((e) => e.tagName + '.' + e.className + '/' + e.scrollWidth).slice(-3).join(' | '),
      });
    if (box.height > lineHeight * 4.5 + 2) faults.push({ what, tall: box.height, lineHeight });
    // What shows of the name: its box, or the part of it its clipping box lets through.
    const seen = clip ?? (shown.width > box.width ? shown : box);
    if (seen.right > width + 1 || seen.left < -1) faults.push({ what, left: seen.left, right: seen.right, width, clipped: clip !== null });
  }
  return faults;`;

describe("10,000-character outside names on every page of both faces", () => {
  let service;
  let server;
  let app;
  let session;
  let windowManager;
  const ids = {};
  const driver = () => session.driver;
  const script = (text, ...args) => driver().executeScript(text, ...args);
  const go = (path) => script("document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])", path);
  const { inStore } = consolePage(driver);
  const walked = [];

  before(async () => {
    const settings = await readBuildSettings();
    server = await startFakeGameServer({ port: settings.gameServerPort, tables: [{ code, name: names.table, rom: "lng_100" }] });
    ids.me = server.addUser({ username: profile.username, customId: profile.uuid });
    ids.friend = server.addUser({ username: names.friend });
    ids.host = server.addUser({ username: names.host });
    server.befriend(ids.me, ids.friend);
    const dm = server.joinDmAs(ids.me, ids.friend);
    for (const text of ["salut", "une partie ?", "à tout de suite"]) server.postMessage(dm, ids.friend, { text });
    server.writeRecord("tournament_T1", ids.friend, 90_000);
    server.writeRecord(`global_${code}`, ids.host, 80_000);
    const season = seasonRecord("S1", names.season, { isCurrent: true });
    const tournament = tournamentRecord("T1", names.tournament, "active", {
      game: { code, name: names.table, slug: code },
      endsAt: iso(3 * day),
    });
    const entry = {
      id: 1,
      code,
      name: names.table,
      brand: { name: names.brand },
      releaseYear: 1995,
      createdAt: iso(-day),
      description: "Une table.",
      poster: null,
      banner: null,
      hero: null,
      cover: null,
      logo: null,
    };
    const standings = [
      { rank: 1, score: 5200, ownerId: "u-rival", username: names.rival, avatarUrl: null },
      { rank: 2, score: 3100, ownerId: profile.uuid, username: "ada", avatarUrl: null },
      { rank: 3, score: 2950, ownerId: "u-friend", username: names.friend, avatarUrl: null },
    ];
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data([entry]),
        "GET /api/v1/games/recent": data([entry]),
        [`GET /api/v1/games/${code}`]: data(entry),
        "GET /api/v1/seasons": data([season]),
        "GET /api/v1/seasons/current": data(season),
        "GET /api/v1/seasons/S1/standings": data({ season, standings }),
        "GET /api/v1/seasons/S1/tournaments": data([tournament]),
        "GET /api/v1/tournaments/active": data([tournament]),
      },
    });
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\n"));
    await waitFor("the game server's session", () => inStore("nakamaState", "return store.isConnected === true;"), {
      timeoutMs: 30_000,
    });
    ids.match = server.createMatch(ids.host, { table_code: code, is_public: true, game_name: names.match }).match_id;
  });

  after(() => stopConsoleRun({ session, app, windowManager, service, game: server }));

  // Waits for the page's content (ready says what shows it), then checks it in both languages.
  const visit = async (face, name, path, ready, prepare) => {
    await go(path);
    await waitFor(`the page ${path}`, async () => (await pathname(driver())) === path.split("?")[0], { timeoutMs: 30_000 });
    if (prepare) await prepare();
    await waitFor(`${name}: ${ready}`, async () => (await driver().findElements({ css: ready })).length > 0, {
      timeoutMs: 30_000,
    });
    const faults = {};
    for (const locale of ["fr", "en"]) {
      await setLocale(driver(), locale);
      const found = await script(overflowScript, mark);
      walked.push(await screenshot(driver(), `long-names-${face}-${name}-${locale}`));
      if (found.length > 0) faults[locale] = found;
    }
    assert.deepEqual(faults, {}, `${face} ${name}: ${JSON.stringify(faults)}`);
  };

  const desktop = [
    ["home", "/main/home", "main"],
    ["library", "/main/library", "main"],
    ["store", "/main/store", "main"],
    ["table", `/main/table/${code}`, "[data-live-tournament-name]"],
    ["competition", "/main/competition", "[data-season-name]"],
    ["competition-tournaments", "/main/competition", "[data-tournament-detail]", '[data-tab="tournaments"]'],
    ["competition-live", "/main/competition", "[data-live-tournament-name]", '[data-tab="tournament"]'],
    ["profile", "/main/profile", "main"],
  ];
  for (const [name, path, ready, tab] of desktop) {
    it(`desktop ${name}`, () =>
      explained(app, () =>
        visit("desktop", name, path, ready, tab && (async () => {
          await waitFor(`the tab ${tab}`, async () => (await driver().findElements({ css: tab })).length > 0, { timeoutMs: 30_000 });
          await script("document.querySelector(arguments[0]).click()", tab);
        })),
      ));
  }

  it("desktop chat dock with the friend's messages", () =>
    explained(app, () =>
      visit("desktop", "chat", "/main/home", "[data-chat-name]", () =>
        inStore("chatDock", "store.openChatWithPeer(arguments[1], arguments[2]); return true;", ids.friend, names.friend),
      ),
    ));

  it("desktop match room", () =>
    explained(app, () => visit("desktop", "match", `/nakama/match/${ids.match}`, "[data-match-table-line]")));

  it("console pages", () =>
    explained(app, async () => {
      await go("/main/home");
      await inStore("consoleMode", "store.setActive(true); return true;");
      await waitFor("the console", async () => (await pathname(driver())).startsWith("/console"), { timeoutMs: 30_000 });
      await waitFor("the intro to end", async () =>
        !(await script("return document.querySelector('[data-boot-intro]') !== null")),
      { timeoutMs: 20_000 });
      await fillsScreen(driver());
      for (const [name, path, ready] of [
        ["home", "/console/home", "main, [data-console-page]"],
        ["library", "/console/library", "main, [data-console-page]"],
        ["table", `/console/table/${code}`, "main, [data-console-page]"],
        ["competition", "/console/competition", "main, [data-console-page]"],
        ["friends", "/console/friends", "main, [data-console-page]"],
        ["match", `/console/match/${ids.match}`, "[data-lobby-table]"],
      ])
        await visit("console", name, path, ready);
      await inStore("consoleMode", "store.setActive(false); return true;");
    }));

  after(() => {
    // The screenshots of the walk, for the record.
    if (walked.length > 0) console.log(`screenshots:\n${walked.join("\n")}`);
  });
});
