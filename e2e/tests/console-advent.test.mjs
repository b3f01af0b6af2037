// The console advent calendar in the real program, driven by an SDL virtual pad under openbox at
// 1920×1080: reached from the side menu, the banner's lamps and counter, the doors rail with the
// chosen door's standings, an ended door's table and back, today's door played on the installed
// table with the fake VPX without joining its tournament, and the standings tab by a shoulder.
// Screenshots of both tabs in French and English.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import { buildFrameworkPackage, pathname, screenshot, setLocale, settledPaint, startService } from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";
import {
  consolePage,
  fillsScreen,
  readUntil,
  releasedTaps,
  restartSignedIn,
  startWindowManager,
  stopConsoleRun,
  useFakeVpx,
  vpxFolder,
} from "./console-support.mjs";

const profile = { id: 7, uuid: "9c3e1f7a-2b4d-4e6f-8a1b-3c5d7e9f0a2b", username: "ada", initials: "AL" };
const hour = 3_600_000;
const day = 24 * hour;
const iso = (offset) => new Date(Date.now() + offset).toISOString();
// The page takes pictures from https and data: only, and the fake speaks http.
const picture = (width, height) => `data:image/png;base64,${gradientPng(width, height).toString("base64")}`;

const games = {
  afm: { code: "afm", name: "Attack From Mars", brand: { name: "Bally" } },
  mm: { code: "mm", name: "Medieval Madness", brand: { name: "Williams" } },
};
// Door 5 is today's (live), 1 to 4 have ended, 6 opens next; the days alternate two tables.
const doors = Array.from({ length: 24 }, (_, index) => {
  const number = index + 1;
  const state = number < 5 ? "ended" : number === 5 ? "live" : "locked";
  return {
    dayNumber: number,
    state,
    unlocksAt: iso((number - 5) * day - 2 * hour),
    endsAt: iso((number - 4) * day - 2 * hour),
    game: number % 2 === 1 ? games.afm : games.mm,
    tournament: {
      publicId: `ADV${number}`,
      name: `Case ${number}`,
      startsAt: iso((number - 5) * day - 2 * hour),
      endsAt: iso((number - 4) * day - 2 * hour),
      status: state === "ended" ? "closed" : state === "live" ? "active" : "scheduled",
      nakamaLeaderboardId: "",
    },
    winner: number === 4 ? "bruno" : null,
    myResult: number === 4 ? { rank: 2, points: 40 } : null,
    participants: number < 6 ? 5 : 0,
  };
});

describe("console advent calendar", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let seen;
  let windowManager;
  let scratch;
  const driver = () => session?.driver ?? app.driver;

  const { inStore, atPath, present, shows, gone, hints, holdPageChanges, pageChangeAt, releasePageChanges } = consolePage(driver);
  const tap = releasedTaps(() => pads, () => seen);

  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       const door = el.closest('[data-door]');
       if (door) return 'door:' + door.dataset.door;
       const board = el.closest('[data-board]');
       if (board) return 'board:' + board.dataset.board;
       return el.dataset.menuEntry ?? el.dataset.pill ?? el.dataset.tableAction ?? el.textContent.trim();`,
    );
  async function focusedIs(wanted) {
    let now = null;
    await waitFor(`the focus on ${wanted}`, async () => (now = await focused()) === wanted).catch(() =>
      assert.equal(now, wanted, "the focused item"),
    );
  }
  // One press at a time: the page moves the focus on a frame after it saw the release, which
  // a loaded machine delays; a press sent before that would move it once more.
  async function moveTo(direction, wanted, steps = 10) {
    for (let i = 0; i < steps; i += 1) {
      const from = await focused();
      if (from === wanted) break;
      await tap(direction);
      await waitFor(`the focus to move on from ${from} (${direction})`, async () => (await focused()) !== from);
    }
    await focusedIs(wanted);
  }
  const hintIs = (action, wanted) =>
    waitFor(`the ${action} hint ${JSON.stringify(wanted)}`, async () =>
      ((await hints()).find(([name]) => name === action)?.[1] ?? null) === wanted,
    );

  const page = () =>
    driver().executeScript(
      `const root = document.querySelector('[data-view="ConsoleAdventView"]');
       if (!root) return null;
       const text = (el) => el?.textContent.replace(/\\s+/g, ' ').trim() ?? null;
       const board = (name) => {
         const el = root.querySelector('[data-board="' + name + '"]');
         return el ? { title: text(el.querySelector('h2')),
                       rows: [...el.querySelectorAll('[data-row]')].map(text) } : null;
       };
       return {
         tab: root.dataset.tab,
         name: text(root.querySelector('[data-advent-name]')),
         lamps: [...root.querySelectorAll('[data-lamp]')].map((l) => l.dataset.lamp),
         panel: [text(root.querySelector('[data-panel-label]')), text(root.querySelector('[data-panel-time]'))],
         pills: [...root.querySelectorAll('[data-pill]')].map(text),
         doors: [...root.querySelectorAll('[data-door]')].map((d) => ({
           day: d.dataset.door,
           state: d.dataset.doorState,
           category: text(d.querySelector('.c-card__category')),
           title: text(d.querySelector('.c-card__title')),
           meta: text(d.querySelector('.c-card__meta')),
           badge: text(d.querySelector('.c-card__badge')),
           cover: d.querySelector('img.c-card__cover') !== null,
         })),
         door: board('door'),
         advent: board('advent'),
       };`,
    );
  const pageShows = (what, test) => readUntil(page, what, test);

  const settle = () => settledPaint(driver());
  // Each language once its texts show and the page is at rest; French last, as the run goes on in it.
  const shots = async (name) => {
    for (const [locale, doorsPill] of [["en", "Doors"], ["fr", "Cases"]]) {
      await setLocale(driver(), locale);
      await pageShows(`the page in ${locale}`, (p) => p.pills[0] === doorsPill);
      await waitFor("the pictures loaded", () =>
        driver().executeScript("return [...document.images].every((image) => image.complete)"),
      );
      await settle();
      await screenshot(driver(), `${name}-${locale}`);
    }
  };

  before(async () => {
    const settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-console-advent-"));
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: path.join(scratch, "vpx.json") }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const bytes = await buildTablePackage({ code: "afm", name: "Attack From Mars", files: tableFiles("afm", "afm_113b", 64 * 1024) });
    const data = (body) => ({ status: 200, body: { data: body } });
    const entry = (id, table, year) => ({
      id,
      ...table,
      releaseYear: year,
      cover: picture(480, 270),
      poster: null,
      hero: null,
      banner: null,
      logo: null,
      description: `${table.name}.`,
    });
    const catalogue = [entry(12, games.afm, 1995), entry(13, games.mm, 1997)];
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      profile: { ...profile, email: "ada@example.org" },
      routes: {
        "GET /api/v1/games/with-release": data(catalogue),
        "GET /api/v1/games/12": data(catalogue[0]),
        "GET /api/v1/games/13": data(catalogue[1]),
        "GET /api/v1/games/12/latest-release": () =>
          data({ url: `${service.url}/files/afm.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null }),
        "GET /files/afm.vpxpack": () => ({ bytes }),
        "GET /api/v1/games/afm/solo-play-settings": data({ rom: "afm_113b", tableAuthor: "Ada", dmd: null, nvramPath: null }),
        "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
        // The calendar's tournaments are not in the active list: the door's own record plays.
        "GET /api/v1/tournaments/active": data([]),
        "GET /api/v1/seasons/current": data(null),
        "GET /api/v1/advent/current": () =>
          data({
            name: "Avent 2026",
            isRunning: true,
            todayDayNumber: 5,
            serverNow: new Date().toISOString(),
            unlockHour: 9,
            closeHour: 9,
            season: { publicId: "S1" },
            next: { dayNumber: 6, unlocksAt: doors[5].unlocksAt },
            days: doors,
          }),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    const player = game.addUser({ username: profile.username, customId: profile.uuid });
    const bruno = game.addUser({ username: "bruno" });
    const carla = game.addUser({ username: "carla" });
    for (const [board, records] of [
      ["tournament_ADV5", [[carla, 3_300_000]]],
      ["tournament_ADV4", [[bruno, 12_000_000], [player, 9_100_000]]],
      ["season_S1", [[bruno, 520], [player, 310], [carla, 120]]],
    ])
      for (const [owner, score] of records) game.writeRecord(board, owner, score);

    app = await startApp();
    windowManager = startWindowManager(app);
    const folder = await vpxFolder(app);
    session = await restartSignedIn(app, service, consolePage(driver), folder);
    await useFakeVpx(app, folder);

    // Today's table is installed; the other one is not.
    await inStore("installSession", "store.start('12'); return null;");
    await waitFor("the table installed", () =>
      inStore("appState", "return store.installationManifest.some((t) => t.code === 'afm');"),
    { timeoutMs: 90_000 });
    await inStore("installSession", "store.close(); return null;");

    pads = await connectVirtualPads(app);
    seen = await recordGamepadEvents(driver());
    await pads.attach("p1", "xbox");
    await seen.waitFor("the pad connected", (e) => e.kind === "connected");
    await setLocale(driver(), "fr");
    await inStore("consoleMode", "store.setActive(true); return null;");
    await atPath("/console/home");
    // The intro may be over before a busy machine gets here: wait for the shell past it.
    await waitFor("the shell past its intro", () => present(".c-shell.c-shell--enter"), { timeoutMs: 30_000 });
    await fillsScreen(driver());
  });

  after(async () => {
    await stopConsoleRun({ pads, session, app, windowManager, service, game });
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  it("is reached from the side menu and shows the banner, the doors and the chosen door's standings", () =>
    explained(app, async () => {
      await waitFor("the focus on the home page", async () => (await focused()) !== null);
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await moveTo("DPadDown", "advent");
      await tap("South");
      await atPath("/console/advent");
      await gone("[data-side-menu]", "the side menu to close");

      const shown = await pageShows("the calendar", (p) => p.doors.length === 6 && p.door?.rows.length > 0);
      assert.equal(shown.name, "Avent 2026");
      assert.deepEqual(shown.pills, ["Cases", "Classement"]);
      // One lamp a day: ended days red when odd and amber when even, today green, the rest off.
      assert.deepEqual(shown.lamps, ["red", "amber", "red", "amber", "live", ...Array(19).fill("off")]);
      assert.equal(shown.panel[0], "Fin du tournoi");
      assert.match(shown.panel[1], /^21:\d{2}:\d{2}$/);
      // Today's door first, the older ones from the highest down, the next locked door last.
      assert.deepEqual(shown.doors.map((d) => [d.day, d.state]), [
        ["5", "live"], ["4", "ended"], ["3", "ended"], ["2", "ended"], ["1", "ended"], ["6", "locked"],
      ]);
      const [today, fourth, third, , , locked] = shown.doors;
      assert.deepEqual([today.category, today.title, today.badge, today.cover], ["Case 5", "Attack From Mars", "En cours", true]);
      assert.match(today.meta, /^Fin dans 21:\d{2}:\d{2}$/);
      assert.deepEqual([fourth.title, fourth.meta, fourth.badge], ["Medieval Madness", "Gagné par bruno", null]);
      // The unlock date: day and short month.
      assert.equal(third.meta, new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short" }).format(new Date(doors[2].unlocksAt)));
      assert.deepEqual([locked.category, locked.title, locked.cover], ["Case 6", "Case 6", false]);
      assert.match(locked.meta, /^Ouvre dans 21:\d{2}:\d{2}$/);
      assert.equal(shown.door.title, "Classement de la case · Attack From Mars");
      assert.match(shown.door.rows[0], /carla/);

      await focusedIs("door:5");
      await hintIs("confirm", "Jouer");
      await hintIs("tabPrev", "Sections");
      // The counters run on the server's clock.
      const before = (await page()).panel[1];
      await waitFor("the counter to tick", async () => (await page()).panel[1] !== before);
      await shots("console-advent-doors-1920");

      // The standings follow the chosen door.
      await tap("DPadRight");
      await focusedIs("door:4");
      const fourthShown = await pageShows("door 4's standings", (p) => /bruno/.test(p.door?.rows[0] ?? ""));
      assert.equal(fourthShown.door.title, "Classement de la case · Medieval Madness");
      assert.match(fourthShown.door.rows[1], /ada/);
      await hintIs("confirm", "Détails");
      // The door's hint stays with the doors rail: on the pills it is the plain select. Up goes to
      // the pill nearest the door where the rail has slid to, so once its slide is over.
      await settle();
      await tap("DPadUp");
      await focusedIs("doors");
      await hintIs("confirm", "Sélectionner");
      await tap("DPadDown");
      // Back on the rail, its own entry takes the focus: today's door plays, an ended one shows.
      let back = null;
      await waitFor("a door focused", async () => /^door:/.test((back = await focused()) ?? ""));
      await hintIs("confirm", back === "door:5" ? "Jouer" : "Détails");

      // A locked door: no standings and no confirm hint.
      await moveTo("DPadRight", "door:6");
      await pageShows("no door standings", (p) => p.door === null);
      await hintIs("confirm", "Sélectionner");
      // Selecting it does nothing.
      await tap("South");
      assert.equal(await pathname(driver()), "/console/advent");
      await focusedIs("door:6");
    }));

  it("opens an ended door's table and comes back to today's door", () =>
    explained(app, async () => {
      await moveTo("DPadLeft", "door:4");
      await tap("South");
      await atPath("/console/table/mm");
      // Back once the table page has settled and holds the focus, as a player would.
      await waitFor("the table page focused", () =>
        driver().executeScript("return document.querySelector('[data-view=\"ConsoleTableView\"] [data-focused=\"true\"]') !== null"),
      );
      await settle();
      await tap("East");
      await atPath("/console/advent");
      // The rail is entered on its first card: today's door.
      await focusedIs("door:5");
    }));

  it("keeps its hints and shoulders after a Back, and ignores a second select, pressed while the page changes", () =>
    explained(app, async () => {
      await focusedIs("door:5");
      await holdPageChanges();
      try {
        // Back while the calendar leaves, then while the table page enters.
        for (const [phase, view] of [["leave", "ConsoleAdventView"], ["enter", "ConsoleTableView"]]) {
          await moveTo("DPadRight", "door:4");
          await tap("South");
          await atPath("/console/table/mm");
          await pageChangeAt(phase, view);
          await tap("East");
          await atPath("/console/advent");
          // A shoulder at once, while no page is mounted yet: it waits for the calendar.
          await tap("RightTrigger");
          await pageChangeAt(null);
          await pageShows(`the advent standings after a Back during the ${phase}`, (p) => p.tab === "standings");
          await hintIs("tabPrev", "Sections");
          await tap("LeftTrigger");
          await pageShows("the doors again", (p) => p.tab === "doors" && p.doors.length === 6);
          await focusedIs("door:5");
        }

        // Select twice: the second lands between the two pages and does not act on the table page.
        await moveTo("DPadRight", "door:4");
        await tap("South");
        await atPath("/console/table/mm");
        await pageChangeAt("leave", "ConsoleAdventView");
        await tap("South");
        await pageChangeAt(null);
        await waitFor("the table page focused", () =>
          driver().executeScript("return document.querySelector('[data-view=\"ConsoleTableView\"] [data-focused=\"true\"]') !== null"),
        );
        assert.equal(await pathname(driver()), "/console/table/mm");
        assert.equal((await driver().findElements({ css: "[data-console-modal]" })).length, 0, "no dialog opened");
        await tap("East");
        await atPath("/console/advent");
        await pageChangeAt(null);
        await hintIs("tabPrev", "Sections");
        await focusedIs("door:5");
      } finally {
        await releasePageChanges();
      }
    }));

  it("switches to the advent standings with a shoulder and back", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      const standings = await pageShows("the advent standings", (p) => p.tab === "standings" && p.advent?.rows.length === 3);
      assert.equal(standings.advent.title, "Classement de l'avent");
      assert.match(standings.advent.rows[0], /bruno/);
      assert.match(standings.advent.rows[1], /ada/);
      await focusedIs("board:advent");
      await shots("console-advent-standings-1920");
      await tap("LeftTrigger");
      await pageShows("the doors again", (p) => p.tab === "doors" && p.doors.length === 6);
      await focusedIs("door:5");
    }));

  it("plays today's door on the installed table without joining its tournament", () =>
    explained(app, async () => {
      await focusedIs("door:5");
      await tap("South");
      await waitFor("the game in play", () => inStore("soloPlay", "return store.isInPlay === true;"), { timeoutMs: 60_000 });
      assert.equal(await inStore("soloPlay", "return store.currentTournamentId;"), "ADV5");
      const vpx = await waitFor("the fake VPX's record", async () =>
        JSON.parse(await readFile(path.join(scratch, "vpx.json"), "utf8").catch(() => "null")),
      );
      assert.deepEqual(vpx.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);
      assert.deepEqual(
        service.requests.filter((r) => r.method === "POST" && r.path.includes("/participate")).map((r) => r.path),
        [],
      );
      process.kill(vpx.pid, "SIGTERM");
      await waitFor("the game over", () => inStore("soloPlay", "return store.isInPlay === false && store.isSessionStarting === false;"), {
        timeoutMs: 60_000,
      });
      await atPath("/console/advent");
    }));
});
