// The console home in the real program, driven by an SDL virtual pad under a window manager at
// 1920x1080: the rail of installed tables (the last played first) with its caption and the best
// score from the fake game server, the four feed tabs switched with the shoulders, a news item
// read in its dialog, another page reached through the side menu and back, and a solo game
// started from a capsule with the fake VPX. Screenshots in French and English.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { md5 } from "../fake-web-api.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import { buildFrameworkPackage, setLocale, startService } from "./boot-support.mjs";
import { recordSounds } from "./console-sounds.mjs";
import { gradientPng } from "./png-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";
import {
  consolePage,
  fillsScreen,
  releasedTaps,
  restartSignedIn,
  startWindowManager,
  stopConsoleRun,
  useFakeVpx,
  vpxFolder,
} from "./console-support.mjs";

const profile = { id: 7, uuid: "0e6b1f7a-3c2d-4e5f-8a9b-1c2d3e4f5a6b", username: "ada", initials: "AL" };
const picture = (width, height) => `data:image/png;base64,${gradientPng(width, height).toString("base64")}`;

// Installed from the start: code, name, brand, year.
const seeded = [
  ["mm", "Medieval Madness", "Williams", "1997"],
  ["tz", "Twilight Zone", "Bally", "1993"],
  ["bk", "Black Knight", "Williams", "1980"],
];
// Played three hours before the run.
const lastPlayedAt = new Date(Date.now() - 3 * 3600_000).toISOString();

const news = [
  {
    id: 1,
    title: "La coupe d’hiver commence",
    description: null,
    content: "Les inscriptions sont **ouvertes** jusqu’au 20 décembre.\n\nBonne chance à tous !",
    publishedAt: null,
    createdAt: "2026-12-01T10:00:00Z",
  },
  {
    id: 2,
    title: "Deux nouvelles tables",
    description: null,
    content: "Elles arrivent dans le magasin.",
    publishedAt: null,
    createdAt: "2026-11-20T10:00:00Z",
  },
];

describe("console home", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let seen;
  let windowManager;
  let scratch;
  let me;

  const driver = () => session?.driver ?? app.driver;
  const onPage = consolePage(driver);
  const { inStore, atPath, present, shows, gone, text, textIs, hintsAre, settled } = onPage;
  const tap = releasedTaps(() => pads, () => seen);
  // The focused capsule's code, feed card's key, pill, menu entry or dialog button text.
  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       if (el.dataset.homeStore !== undefined) return 'store-tile';
       return el.dataset.capsule || el.closest('[data-feed-card]')?.dataset.feedCard || el.dataset.pill ||
         el.dataset.menuEntry || el.textContent.trim();`,
    );
  const focusedIs = (wanted) => {
    let last = null;
    return waitFor(`the focus on ${wanted}`, async () => {
      last = await focused();
      return last === wanted;
    }).catch((error) => {
      error.message += ` (last: ${JSON.stringify(last)})`;
      throw error;
    });
  };
  const list = (css, attribute) =>
    driver().executeScript(
      "return [...document.querySelectorAll(arguments[0])].map((el) => el.getAttribute(arguments[1]))",
      css,
      attribute,
    );
  const capsules = () => list('[data-console-zone="recent"] [data-capsule]', "data-capsule");
  const feedCards = () => list("[data-feed-card]", "data-feed-card");
  const tabShown = (tab) =>
    waitFor(`the ${tab} tab`, async () => (await list("[data-home-tab]", "data-home-tab")).join() === tab);
  const boardReads = (code) =>
    game.requests.filter((r) => r.path.startsWith(`/v2/leaderboard/global_${code}`)).length;
  const newsReads = () => service.requests.filter((r) => r.path === "/api/v1/news/latest").length;
  const tabSounds = () =>
    driver().executeScript(
      "return (window.__consoleSounds || []).filter((v) => v.frequencies[0] === 740 && v.wave === 'sine').length",
    );
  const shots = async (name) => {
    await settled();
    await onPage.shots(name);
    await settled();
  };

  before(async () => {
    const settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-console-home-"));
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: path.join(scratch, "vpx.json") }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const data = (body) => ({ status: 200, body: { data: body } });
    const entry = ([code, name, brand, year], index) => ({
      id: 20 + index,
      code,
      name,
      brand: { name: brand },
      releaseYear: Number(year),
      createdAt: `2026-0${index + 1}-01T10:00:00Z`,
      cover: picture(640, 360),
      poster: code === "bk" ? null : picture(200, 300),
      hero: code === "mm" ? picture(480, 270) : null,
      banner: null,
      logo: null,
      description: "",
    });
    const afm = { ...entry(["afm", "Attack From Mars", "Bally", "1995"], 0), id: 12 };
    const catalogue = [afm, ...seeded.map((table, index) => entry(table, index + 1))];
    // The newest three: two not installed, and one installed in between.
    const recent = [
      { ...entry(["gz", "Godzilla", "Stern", "2021"], 5), createdAt: "2026-12-10T10:00:00Z" },
      { ...catalogue[1], createdAt: "2026-12-08T10:00:00Z" },
      { ...entry(["jp", "Jurassic Park", "Data East", "1993"], 6), createdAt: "2026-12-05T10:00:00Z" },
      { ...entry(["eb", "Eight Ball", "Bally", "1981"], 7), createdAt: "2026-11-01T10:00:00Z" },
    ];
    const tournament = {
      publicId: "t-tz",
      name: "Coupe de la Zone",
      startsAt: "2026-01-01T00:00:00Z",
      endsAt: "2030-01-04T20:00:00Z",
      status: "active",
      registered: true,
      autoRegister: false,
      advent: null,
      season: { publicId: "s-1" },
      game: { code: "tz", name: "Twilight Zone", slug: "tz" },
      nakamaLeaderboardId: "t-tz",
      winner: null,
      myResult: null,
      participants: 4,
    };
    const season = {
      publicId: "s-1",
      name: "Saison d’hiver",
      slug: "hiver",
      startsAt: "2026-01-01T00:00:00Z",
      endsAt: "2030-01-06T20:00:00Z",
      status: "active",
      isCurrent: true,
      tournamentCount: 1,
    };
    const files = tableFiles("afm", "afm_113b", 256 * 1024);
    const bytes = await buildTablePackage({ code: "afm", name: "Attack From Mars", files });
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      profile: { ...profile, email: "ada@example.org" },
      routes: {
        "GET /api/v1/games/with-release": data(catalogue),
        "GET /api/v1/games/recent": data(recent),
        "GET /api/v1/news/latest": data(news),
        "GET /api/v1/tournaments/active": data([tournament]),
        "GET /api/v1/seasons/current": data(season),
        "GET /api/v1/games/12": data(afm),
        "GET /api/v1/games/12/latest-release": () =>
          data({ url: `${service.url}/files/afm.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null }),
        "GET /files/afm.vpxpack": () => ({ bytes }),
        "GET /api/v1/games/afm/solo-play-settings": data({ rom: "afm_113b", tableAuthor: "Ada", dmd: null, nvramPath: null }),
        "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    me = game.addUser({ username: profile.username, customId: profile.uuid });
    const rival = game.addUser({ username: "Rival" });
    game.befriend(me, rival);
    game.setStatus(rival, JSON.stringify({ v: 1, s: "lobby", t: "mm", m: "match-of-rival" }));
    game.writeRecord("global_mm", rival, 2_500_000);
    game.writeRecord("global_mm", me, 1_234_567);

    app = await startApp();
    windowManager = startWindowManager(app);
    const folder = await vpxFolder(app);
    const manifest = [];
    for (const [code, name, brand, year] of seeded) {
      const tableFile = `${name}.vpx`;
      const content = Buffer.from(`the table ${code}`);
      await writeFile(path.join(folder, "Tables", tableFile), content);
      manifest.push({
        code,
        name,
        brand,
        year,
        version: "1.0",
        image: "",
        tableAuthor: "E2E",
        dmd: null,
        hasNvram: false,
        files: [{ software: "VPX", subset: "tables", filename: tableFile, md5: md5(content) }],
      });
    }
    session = await restartSignedIn(app, service, onPage, folder, {
      installation_manifest: manifest,
      lastPlayedTableCode: "mm",
      lastPlayedAt,
    });
    await useFakeVpx(app, folder);
    pads = await connectVirtualPads(app);
    seen = await recordGamepadEvents(driver());
    await pads.attach("p1", "xbox");
    await seen.waitFor("the pad connected", (e) => e.kind === "connected");
    await setLocale(driver(), "fr");
    await driver().executeScript(recordSounds);
    await inStore("consoleMode", "store.setActive(true); return null;");
    await atPath("/console/home");
    await gone("[data-boot-intro]", "the intro to end");
    await fillsScreen(driver());
  });

  after(async () => {
    await stopConsoleRun({ pads, session, app, windowManager, service, game });
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  it("shows the installed tables, the last played first and expanded, with its caption and best score", () =>
    explained(app, async () => {
      await focusedIs("mm");
      assert.deepEqual(await capsules(), ["mm", "bk", "tz"]);
      await textIs("[data-rail='recent'] .c-rail__title", "Parties récentes");
      assert.equal(await present('[data-capsule="mm"][data-expanded="true"]'), true);
      await textIs("[data-home-caption-name]", "Medieval Madness");
      await textIs("[data-home-caption-detail]", "Joué il y a 3 heures");
      await textIs("[data-home-best-score]", "Meilleur score : 1.234.567");
      assert.equal(await text('[data-capsule="tz"] .c-capsule__badge'), "Tournoi");
      // Rival waits in a lobby on this table: Y joins.
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["y", "Rejoindre"],
        ["x", "Détails"],
        ["confirm", "Jouer"],
        ["back", "Retour"],
      ]);
      const shownReads = boardReads("mm");
      await shots("console-home-rail-1920");
      // The language switches of the screenshots asked the board nothing more.
      assert.equal(boardReads("mm"), shownReads);

      // Along the rail: the caption follows; a table nobody plays there only gives a challenge.
      await tap("DPadRight");
      await focusedIs("bk");
      assert.equal(await present('[data-capsule="bk"][data-expanded="true"]'), true);
      await textIs("[data-home-caption-name]", "Black Knight");
      await textIs("[data-home-caption-detail]", "Williams · 1980");
      await textIs("[data-home-best-score]", "Pas encore de score");
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["y", "Défier"],
        ["x", "Détails"],
        ["confirm", "Jouer"],
        ["back", "Retour"],
      ]);
      await tap("DPadRight");
      await focusedIs("tz");
      await textIs("[data-home-caption-detail]", "Bally · 1993");
      await tap("DPadRight");
      await focusedIs("store-tile");
      await gone("[data-home-caption]", "the caption to go on the store tile");
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["confirm", "Sélectionner"],
        ["back", "Retour"],
      ]);
      // Back on the last played table: its score was kept and is not asked again.
      for (const code of ["tz", "bk", "mm"]) {
        await tap("DPadLeft");
        await focusedIs(code);
      }
      await textIs("[data-home-best-score]", "Meilleur score : 1.234.567");
      assert.equal(boardReads("mm"), shownReads);
      assert.equal(boardReads("bk"), 1);
    }));

  it("switches the feed tabs with the shoulders and reads a news item in its dialog", () =>
    explained(app, async () => {
      // Down enters the pills on the one nearest the capsule; the news pill is the first.
      await tap("DPadDown");
      const pill = await waitFor("a feed pill focused", async () => {
        const now = await focused();
        return ["news", "friends", "tournaments", "recommended"].includes(now) ? now : undefined;
      });
      for (let i = ["news", "friends", "tournaments", "recommended"].indexOf(pill); i > 0; i -= 1) {
        await tap("DPadLeft");
      }
      await focusedIs("news");
      await tap("DPadDown");
      await focusedIs("news:1");
      assert.deepEqual(await feedCards(), ["news:1", "news:2"]);
      await textIs('[data-feed-card="news:1"] .c-card__category', "Actualité");
      await textIs('[data-feed-card="news:1"] .c-card__meta', "1 décembre 2026");
      await shots("console-home-news-1920");

      const sounds = await tabSounds();
      await tap("RightTrigger");
      await tabShown("friends");
      await focusedIs("friend:" + (await inStore("nakamaState", "return store.friends[0].user.id;")));
      await textIs("[data-pill='friends'] .c-pill__badge", "1");
      await textIs("[data-feed-card^='friend:'] .c-card__category", "En match");
      await textIs("[data-feed-card^='friend:'] .c-card__meta", "Joue à Medieval Madness");
      await textIs("[data-feed-card^='friend:'] .c-card__badge", "Rejoindre");
      await textIs("[data-feed-card^='friend:'] .c-card__title", "Rival");
      await shots("console-home-friends-1920");

      await tap("RightTrigger");
      await tabShown("tournaments");
      assert.deepEqual(await feedCards(), ["season:s-1", "tournament:t-tz"]);
      await textIs("[data-feed-card='season:s-1'] .c-card__category", "Saison");
      await textIs("[data-feed-card='season:s-1'] .c-card__badge", "En cours");
      await textIs("[data-feed-card='season:s-1'] .c-card__meta", "Se termine dim. 6 janv.");
      await textIs("[data-feed-card='tournament:t-tz'] .c-card__category", "Tournoi");
      await shots("console-home-tournaments-1920");

      await tap("RightTrigger");
      await tabShown("recommended");
      assert.deepEqual(await feedCards(), ["table:gz", "table:jp", "table:mm"]);
      await textIs("[data-feed-card='table:gz'] .c-card__meta", "Non installée");
      await textIs("[data-feed-card='table:mm'] .c-card__meta", "Installée");
      await textIs("[data-feed-card='table:jp'] .c-card__category", "Data East");
      await shots("console-home-recommended-1920");

      // Round the end to the news, and back again with the left shoulder.
      await tap("RightTrigger");
      await tabShown("news");
      await tap("LeftTrigger");
      await tabShown("recommended");
      await tap("RightTrigger");
      await tabShown("news");
      assert.equal((await tabSounds()) - sounds, 6);
      await focusedIs("news:1");

      await tap("South");
      await shows("[data-home-news-dialog]", "the news dialog");
      await textIs("[data-home-news-dialog] [data-dialog-title]", "La coupe d’hiver commence");
      await textIs("[data-home-news-dialog] strong", "ouvertes");
      await focusedIs("Fermer");
      await hintsAre([
        ["menu", "Menu"],
        ["confirm", "Sélectionner"],
        ["back", "Fermer"],
      ]);
      await shots("console-home-news-dialog-1920");
      await tap("South");
      await gone("[data-home-news-dialog]", "the news dialog to close");
      await focusedIs("news:1");
      // Opened again, Back closes it as well.
      await tap("South");
      await shows("[data-home-news-dialog]", "the news dialog again");
      await tap("East");
      await gone("[data-home-news-dialog]", "the news dialog to close with Back");
      await focusedIs("news:1");
    }));

  it("asks for the news again in the other language", () =>
    explained(app, async () => {
      const before = newsReads();
      await setLocale(driver(), "en");
      try {
        await waitFor("the news asked again", async () => newsReads() > before);
        await textIs("[data-pill='news']", "News");
        await textIs('[data-feed-card="news:1"] .c-card__meta', "December 1, 2026");
      } finally {
        await setLocale(driver(), "fr");
      }
    }));

  it("goes to another page through the side menu and comes back to the same place", () =>
    explained(app, async () => {
      await tap("DPadUp");
      await tap("DPadUp");
      await focusedIs("mm");
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await focusedIs("home");
      await tap("DPadDown");
      await focusedIs("library");
      await tap("South");
      await atPath("/console/library");
      await gone("[data-side-menu]", "the side menu to close");

      // The menu opens on the page shown.
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await shows('[data-menu-entry="library"][aria-current="page"]', "the library entry marked");
      await focusedIs("library");
      await tap("DPadUp");
      await focusedIs("home");
      await tap("South");
      await atPath("/console/home");
      await focusedIs("mm");
      await textIs("[data-home-caption-name]", "Medieval Madness");
    }));

  it("starts a solo game from a capsule with the fake VPX, and puts the table first after", () =>
    explained(app, async () => {
      // Installed on the way, as the store page does it.
      await inStore("installSession", "store.start('12'); return null;");
      await waitFor("the installed table", async () => (await capsules()).includes("afm"), { timeoutMs: 90_000 }).catch(
        async (error) => {
          error.message += ` (install: ${JSON.stringify(await text("[data-install-state]"))})`;
          throw error;
        },
      );
      await waitFor("the install dialog's Fermer", async () => (await focused()) === "Fermer", { timeoutMs: 30_000 });
      await tap("South");
      await gone('[data-dialog="console-install"]', "the install dialog to close");
      assert.deepEqual(await capsules(), ["mm", "afm", "bk", "tz"]);
      await focusedIs("mm");
      await tap("DPadRight");
      await focusedIs("afm");
      await textIs("[data-home-caption-detail]", "Bally · 1995");

      await tap("South");
      await waitFor("the game in play", () => inStore("soloPlay", "return store.isInPlay === true;"), { timeoutMs: 60_000 });
      const vpx = await waitFor("the fake VPX's record", async () =>
        JSON.parse(await readFile(path.join(scratch, "vpx.json"), "utf8").catch(() => "null")),
      );
      assert.deepEqual(vpx.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);
      // The player quits VPX.
      process.kill(vpx.pid, "SIGTERM");
      await waitFor("the game over", () => inStore("soloPlay", "return store.isInPlay === false && store.isSessionStarting === false;"), {
        timeoutMs: 60_000,
      });
      await waitFor("the table played first", async () => (await capsules())[0] === "afm");
      await waitFor("its caption", async () => /^Joué /.test((await text("[data-home-caption-detail]")) ?? ""));
      // The caption moved with it, under the first tile.
      await waitFor("the caption under the played table", () =>
        driver().executeScript(
          `const caption = document.querySelector('[data-home-caption]').getBoundingClientRect();
           const tile = document.querySelector('[data-capsule="afm"]').getBoundingClientRect();
           return Math.abs(caption.left - tile.left) < tile.width * 0.05;`,
        ),
      );
      assert.equal(await inStore("appState", "return store.lastPlayedTableCode;"), "afm");
    }));

  it("looks right in a 1366 x 768 window", () =>
    explained(app, async () => {
      await inStore("consoleMode", "return store.setDisplayMode('windowed').then(() => null);");
      try {
        await waitFor("the 1366 x 768 window", () =>
          driver().executeScript("return window.innerWidth === 1366 && window.innerHeight === 768"),
        );
        await focusedIs("afm");
        await shots("console-home-rail-1366");
        await tap("DPadDown");
        await tap("DPadDown");
        await waitFor("a news card focused", async () => /^news:/.test((await focused()) ?? ""));
        await shots("console-home-news-1366");
      } finally {
        await inStore("consoleMode", "return store.setDisplayMode('fullscreen').then(() => null);");
      }
    }));
});
