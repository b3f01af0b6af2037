// The console competition page in the real program, driven by an SDL virtual pad under openbox
// at 1920 x 1080: reached from the side menu, the season with its standings and my season,
// another season picked, the season's tournaments walked with the shoulders and the pad, a
// running tournament joined and played on its installed table with the fake VPX, and Back.
// Screenshots of both tabs in French and English.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import { pathname, screenshot, setLocale, startService } from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { md5 } from "./table-packages.mjs";
import { day, iso, seasonRecord, tournamentRecord } from "./competition-records.mjs";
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

const profile = { id: 7, uuid: "3f0c2b1a-7d6e-4c5b-9a8f-1e2d3c4b5a69", username: "ada", initials: "AL" };
const data = (body) => ({ status: 200, body: { data: body } });
const picture = (width, height) => `data:image/png;base64,${gradientPng(width, height).toString("base64")}`;

const season = (publicId, name, extra) =>
  seasonRecord(publicId, name, { endsAt: iso(40 * day - 3_600_000), tournamentCount: 3, ...extra });
const seasons = [
  season("S1", "Saison d’hiver", { isCurrent: true }),
  season("S0", "Saison d’automne", { startsAt: iso(-120 * day), endsAt: iso(-21 * day), status: "closed" }),
];
const afm = { code: "afm", name: "Attack From Mars", slug: "attack-from-mars" };
const tournament = (publicId, name, status, extra) => tournamentRecord(publicId, name, status, { game: afm, ...extra });
const closed = tournament("T0", "Ouverture", "closed", {
  startsAt: iso(-15 * day),
  endsAt: iso(-10 * day),
  winner: "bruno",
  myResult: { rank: 2, points: 80 },
  participants: 12,
});
const scheduled = tournament("T2", "Grand final", "scheduled", {
  startsAt: "2027-01-20T19:00:00Z",
  endsAt: "2027-01-27T19:00:00Z",
  game: { code: "", name: "", slug: "" },
});

describe("console competition page", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let seen;
  let windowManager;
  let scratch;
  let running = tournament("T1", "Coupe martienne", "active");
  const driver = () => session?.driver ?? app.driver;

  const { inStore, atPath, shows, present, hints, settled } = consolePage(driver);
  const tap = releasedTaps(() => pads, () => seen);

  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       const d = el.dataset;
       if (d.seasonPicker !== undefined) return 'picker';
       if (d.board) return 'board-' + d.board;
       if (d.mySeasonPlay !== undefined) return 'my-season-play';
       if (d.seasonHelp !== undefined) return 'help';
       const card = el.closest('[data-tournament]');
       return card ? card.dataset.tournament : (d.pill ?? d.menuEntry ?? d.section ?? d.capsule ?? el.textContent.trim());`,
    );
  async function focusedIs(wanted) {
    let now = null;
    await waitFor(`the focus on ${wanted}`, async () => (now = await focused()) === wanted).catch(() =>
      assert.equal(now, wanted, "the focused item"),
    );
  }
  // Moves one way until the focus rests on the wanted item.
  async function moveTo(direction, wanted, steps = 8) {
    for (let i = 0; i < steps && (await focused()) !== wanted; i += 1) await tap(direction);
    await focusedIs(wanted);
  }

  const page = () =>
    driver().executeScript(
      `const root = document.querySelector('[data-view="ConsoleCompetitionView"]');
       if (!root) return null;
       // The words of an element, its text nodes apart.
       const words = (el) => {
         const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
         const parts = [];
         while (walker.nextNode()) parts.push(walker.currentNode.textContent.replace(/\\s+/g, ' ').trim());
         return parts.filter(Boolean).join(' ');
       };
       const text = (css) => { const el = root.querySelector(css); return el ? words(el) : null; };
       return {
         tab: root.dataset.tab,
         season: root.dataset.season,
         pills: [...root.querySelectorAll('[data-pill]')].map(words),
         picker: text('[data-season-picker] [data-selector-value]'),
         eyebrow: text('[data-banner-eyebrow]'),
         name: text('[data-banner-name]'),
         window: text('[data-banner-window]'),
         progress: text('[data-banner-progress]'),
         champion: text('[data-banner-champion]'),
         rank: text('[data-my-rank]'),
         points: text('[data-my-points]'),
         gaps: [...root.querySelectorAll('[data-gap]')].map(words),
         unranked: text('[data-my-unranked]'),
         play: text('[data-my-season-play]'),
         boards: [...root.querySelectorAll('[data-board]')].map((b) => b.dataset.board + ':' + (b.querySelector('h2')?.textContent.trim() ?? '')),
         rows: [...root.querySelectorAll('[data-board] [data-row="record"]')].map(words),
         cards: [...root.querySelectorAll('[data-tournament]')].map((c) =>
           [c.dataset.tournament, c.querySelector('.c-card__category')?.textContent.trim(),
            c.querySelector('.c-card__badge')?.textContent.trim(), c.querySelector('.c-card__meta')?.textContent.trim()].join('|')),
         detail: text('[data-detail-name]'),
         closed: text('[data-detail-closed]'),
         scheduled: text('[data-detail-scheduled]'),
       };`,
    );
  const pageShows = (what, test) => readUntil(page, what, test);
  const hintFor = async (action) => (await hints()).find(([name]) => name === action)?.[1] ?? null;
  const hintIs = async (action, wanted) => {
    let last = null;
    await waitFor(`the ${action} hint "${wanted}"`, async () => (last = await hintFor(action)) === wanted).catch(() =>
      assert.equal(last, wanted, `the ${action} hint`),
    );
  };
  const addressIs = async (wanted) => {
    let last = null;
    await waitFor(`the address ${wanted}`, async () => (last = await pathname(driver())) === wanted).catch(() =>
      assert.equal(last, wanted, "the address"),
    );
  };
  const shots = async (name) => {
    for (const locale of ["en", "fr"]) {
      await setLocale(driver(), locale);
      await waitFor("the pictures loaded", () =>
        driver().executeScript("return [...document.images].every((image) => image.complete)"),
      );
      await settled();
      await screenshot(driver(), `${name}-${locale}`);
    }
  };
  const participations = () =>
    service.requests.filter((r) => r.method === "POST" && r.path === "/api/v1/tournaments/T1/participate").length;

  before(async () => {
    const settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-console-competition-"));
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: path.join(scratch, "vpx.json") }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const catalogue = [
      {
        id: 12,
        code: "afm",
        name: "Attack From Mars",
        brand: { name: "Bally" },
        releaseYear: 1995,
        cover: picture(640, 360),
        poster: null,
        hero: null,
        banner: null,
        logo: null,
        description: "Les Martiens attaquent.",
      },
    ];
    service = await startService({
      profile: { ...profile, email: "ada@example.org" },
      routes: {
        "GET /api/v1/games/with-release": data(catalogue),
        "GET /api/v1/games/recent": data([]),
        "GET /api/v1/games/afm/solo-play-settings": data({ rom: "afm_113b", tableAuthor: "Ada", dmd: null, nvramPath: null }),
        "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
        "GET /api/v1/seasons": data(seasons),
        "GET /api/v1/seasons/current": data(seasons[0]),
        "GET /api/v1/seasons/S1/standings": data({
          season: seasons[0],
          standings: [
            { rank: 1, score: 5200, ownerId: "u-bruno", username: "bruno", avatarUrl: null },
            { rank: 2, score: 3100, ownerId: profile.uuid, username: "ada", avatarUrl: null },
            { rank: 3, score: 2950, ownerId: "u-carla", username: "carla", avatarUrl: null },
            { rank: 4, score: 1200, ownerId: "u-dan", username: " ", avatarUrl: null },
          ],
        }),
        "GET /api/v1/seasons/S1/tournaments": () => data([running, closed, scheduled]),
        "GET /api/v1/seasons/S0/standings": data({
          season: seasons[1],
          standings: [
            { rank: 1, score: 720, ownerId: "u-carla", username: "carla", avatarUrl: null },
            { rank: 2, score: 510, ownerId: "u-bruno", username: "bruno", avatarUrl: null },
          ],
        }),
        "GET /api/v1/seasons/S0/tournaments": data([]),
        "GET /api/v1/tournaments/active": () => data([running]),
        "POST /api/v1/tournaments/T1/participate": () => {
          running = { ...running, registered: true };
          return data({ registered: true });
        },
        "GET /api/v1/advent/current": data(null),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    const player = game.addUser({ username: profile.username, customId: profile.uuid });
    const bruno = game.addUser({ username: "bruno" });
    const carla = game.addUser({ username: "carla" });
    for (const [board, records] of [
      ["season_S1", [[bruno, 5200], [player, 3100], [carla, 2950]]],
      ["season_S0", [[carla, 720], [bruno, 510]]],
      ["tournament_T1", [[bruno, 98_000_000], [player, 42_500_000]]],
    ])
      for (const [owner, score] of records) game.writeRecord(board, owner, score);

    app = await startApp();
    windowManager = startWindowManager(app);
    const folder = await vpxFolder(app);
    const files = [
      { filename: "afm.vpx", software: "VPX", subset: "tables", dir: "Tables", bytes: Buffer.from("the table afm") },
      { filename: "afm_113b.zip", software: "PINMAME", subset: "roms", dir: "VPinMAME/roms", bytes: Buffer.from("the rom") },
    ];
    for (const file of files) await writeFile(path.join(folder, file.dir, file.filename), file.bytes);
    const manifest = [
      {
        code: "afm",
        name: "Attack From Mars",
        brand: "Bally",
        year: 1995,
        version: "1.0",
        image: "",
        tableAuthor: "E2E",
        dmd: null,
        hasNvram: false,
        files: files.map(({ filename, software, subset, bytes }) => ({ software, subset, filename, md5: md5(bytes) })),
      },
    ];
    session = await restartSignedIn(app, service, consolePage(driver), folder, { installation_manifest: manifest });
    await useFakeVpx(app, folder);

    pads = await connectVirtualPads(app);
    seen = await recordGamepadEvents(driver());
    await pads.attach("p1", "xbox");
    await seen.waitFor("the pad connected", (e) => e.kind === "connected");
    await setLocale(driver(), "fr");
    await inStore("consoleMode", "store.setActive(true); return null;");
    await atPath("/console/home");
    await waitFor("the intro to end", async () => !(await present("[data-boot-intro]")), { timeoutMs: 30_000 });
    await fillsScreen(driver());
  });

  after(async () => {
    await stopConsoleRun({ pads, session, app, windowManager, service, game });
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  it("is reached from the side menu and shows the season, its standings and my season", () =>
    explained(app, async () => {
      // The home's first focus: the rail's expanded capsule, its only table.
      await focusedIs("afm");
      assert.equal(await present('[data-capsule="afm"][data-expanded="true"]'), true);
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await moveTo("DPadDown", "competition");
      await tap("South");
      await addressIs("/console/competition");

      const shown = await pageShows("the season with my rank", (p) => p.rank !== null && p.rows.length === 3);
      assert.deepEqual(shown.pills, ["Saison", "Tournois 1"]);
      assert.equal(shown.picker, "Saison d’hiver · En cours");
      assert.equal(shown.eyebrow, "Saison en cours");
      assert.equal(shown.name, "Saison d’hiver");
      assert.match(shown.window, /^\d+ \S+ \d{4} → \d+ \S+ \d{4} · Plus que 40 jours$/);
      assert.equal(shown.progress, "33%");
      assert.equal(shown.champion, null);
      assert.equal(shown.rank, "2ᵉ sur 4");
      assert.equal(shown.points, "3 100 pts");
      assert.deepEqual(shown.gaps, ["Pour monter d'une place +2 101"]);
      assert.equal(shown.play, "Jouer le tournoi");
      assert.deepEqual(shown.boards, ["season:Classement de la saison"]);
      assert.deepEqual(shown.rows, ["1 bruno 5 200", "2 ada 3 100", "3 carla 2 950"]);
      await focusedIs("board-season");
      await hintIs("tabPrev", "Sections");
      await shots("console-competition-season-1920");

      // The aside: its play button, then the help card below it, which the page scrolls to.
      await tap("DPadRight");
      await focusedIs("my-season-play");
      await hintIs("confirm", "Sélectionner");
      await tap("DPadDown");
      await focusedIs("help");
      await moveTo("DPadLeft", "board-season");
    }));

  it("picks another season in the picker, and the current one takes the id out of the address", () =>
    explained(app, async () => {
      // Up to the tabs, then right to the picker beside them.
      for (let i = 0; i < 4 && !["season", "tournaments"].includes(await focused()); i += 1) await tap("DPadUp");
      await moveTo("DPadRight", "picker");
      await tap("DPadRight");
      await addressIs("/console/competition?publicId=S0");
      const past = await pageShows("the past season", (p) => p.name === "Saison d’automne" && p.champion !== null);
      assert.equal(past.eyebrow, "Saison terminée");
      assert.match(past.window, / · Saison terminée$/);
      assert.equal(past.progress, null);
      assert.equal(past.champion, "Champion de la saison carla");
      assert.equal(past.unranked, "Vous n'avez pas marqué de points cette saison.");
      assert.equal(past.play, null);
      assert.deepEqual(past.pills, ["Saison", "Tournois"]);
      await focusedIs("picker");
      await shots("console-competition-past-1920");

      // The picker does not wrap round.
      await tap("DPadRight");
      await addressIs("/console/competition?publicId=S0");
      await tap("DPadLeft");
      await addressIs("/console/competition");
      await pageShows("the current season again", (p) => p.name === "Saison d’hiver" && p.rank === "2ᵉ sur 4");
    }));

  it("walks the season's tournaments with the shoulders and the pad", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      await addressIs("/console/competition?tab=tournaments");
      const list = await pageShows("the tournaments", (p) => p.tab === "tournaments" && p.cards.length === 3);
      assert.equal(list.cards[1], "T0|Attack From Mars|Terminé|2ᵉ");
      assert.match(list.cards[0], /^T1\|Attack From Mars\|En cours\|\d+ \S+$/);
      assert.match(list.cards[2], /^T2\|Tournoi\|À venir\|20 janv\.$/);
      await focusedIs("T1");
      await pageShows("the running tournament's detail", (p) => p.detail === "Coupe martienne" && p.rows.length === 2);
      assert.deepEqual((await page()).boards, ["tournament:Classement du tournoi"]);
      await hintIs("confirm", "Jouer");
      await hintIs("x", "Détails");
      await shots("console-competition-tournaments-1920");

      await tap("DPadRight");
      await focusedIs("T0");
      const done = await pageShows("the closed tournament's detail", (p) => p.detail === "Ouverture");
      assert.equal(done.closed, "Vainqueur bruno Mon résultat 2ᵉ · +80 pts Joueurs classés 12");
      assert.deepEqual(done.boards, []);
      await hintIs("confirm", "Détails");
      await waitFor("no x hint", async () => (await hintFor("x")) === null);
      await shots("console-competition-closed-1920");

      await tap("DPadRight");
      await focusedIs("T2");
      const later = await pageShows("the scheduled tournament's detail", (p) => p.detail === "Grand final");
      assert.match(later.scheduled, /^Ce tournoi commence le 20 janv\. 2027.* 20:00\.$/);

      // Back to the running one; X opens its table, Back comes back to the tab.
      await moveTo("DPadLeft", "T1");
      await tap("West");
      await addressIs("/console/table/afm");
      await shows('[data-view="ConsoleTableView"] [data-focused="true"]', "the table page with the focus");
      await settled();
      await tap("East");
      await addressIs("/console/competition?tab=tournaments");
      await pageShows("the tournaments again", (p) => p.cards.length === 3);
    }));

  it("joins the running tournament and plays it on its installed table, then goes back", () =>
    explained(app, async () => {
      await focusedIs("T1");
      assert.equal(participations(), 0);
      await tap("South");
      await waitFor("the join seen by the web API", async () => participations() === 1);
      await waitFor("the tournament game in play", () => inStore("soloPlay", "return store.isInPlay === true;"), {
        timeoutMs: 60_000,
      });
      assert.equal(await inStore("soloPlay", "return store.currentTournamentId;"), "T1");
      const vpx = await waitFor("the fake VPX's record", async () =>
        JSON.parse(await readFile(path.join(scratch, "vpx.json"), "utf8").catch(() => "null")),
      );
      assert.deepEqual(vpx.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);
      process.kill(vpx.pid, "SIGTERM");
      await waitFor(
        "the game over",
        () => inStore("soloPlay", "return store.isInPlay === false && store.isSessionStarting === false;"),
        { timeoutMs: 60_000 },
      );
      assert.equal(participations(), 1);

      // Back on the page with the focus where it was; the shoulder goes back to the season.
      await addressIs("/console/competition?tab=tournaments");
      await focusedIs("T1");
      await tap("LeftTrigger");
      await addressIs("/console/competition?tab=season");
      await pageShows("the season tab", (p) => p.tab === "season" && p.rank !== null);
      await focusedIs("board-season");
    }));

  it("looks right in a 1366 x 768 window", () =>
    explained(app, async () => {
      assert.equal(await inStore("consoleMode", "store.setDisplayMode('windowed'); return true;"), true);
      try {
        await waitFor("the 1366 x 768 window", () =>
          driver().executeScript("return window.innerWidth === 1366 && window.innerHeight === 768"),
        );
        await pageShows("the season tab", (p) => p.tab === "season" && p.rows.length === 3);
        await shots("console-competition-season-1366");
        await tap("RightTrigger");
        await pageShows("the tournaments tab", (p) => p.tab === "tournaments" && p.cards.length === 3);
        await focusedIs("T1");
        await shots("console-competition-tournaments-1366");
      } finally {
        await inStore("consoleMode", "store.setDisplayMode('fullscreen'); return true;");
      }
    }));
});
