// The console table page in the real program, driven by an SDL virtual pad: reached from the
// console home, its actions, screenshots and viewer, the side menu over it and Back; then an
// install with the pad, an uninstall declined and a game with the fake VPX. Screenshots at
// 1920×1080, French and English.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import {
  buildFrameworkPackage,
  pathname,
  screenshot,
  screenshots,
  setLocale,
  settledPaint,
  startService,
} from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";
import { recordSounds } from "./console-sounds.mjs";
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

const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e01", username: "ada", initials: "AL" };

// The refusal sound's voice: its first and last frequency and its waveform.
const refusalVoice = "160-140-triangle";

describe("console table page", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let seen;
  let windowManager;
  let scratch;
  let activeTournaments = [];
  const driver = () => session?.driver ?? app.driver;

  const onPage = consolePage(driver);
  const { inStore, atPath } = onPage;

  const settle = () => settledPaint(driver());
  // Once the pictures shown have loaded and the transitions ended.
  const shots = async (name) => {
    await waitFor("the pictures loaded", () =>
      driver().executeScript("return [...document.images].every((image) => image.complete)"),
    );
    await settle();
    await screenshots(driver(), name);
    await settle();
  };

  const tap = releasedTaps(() => pads, () => seen);

  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       return el ? (el.dataset.tableAction ?? el.dataset.screenshot ?? (el.dataset.tableAbout !== undefined ? 'about' : undefined) ?? el.dataset.menuEntry ?? el.dataset.dialogAnswer ?? el.textContent.trim()) : null;`,
    );
  const focusedIs = async (wanted) => {
    let last = null;
    try {
      await waitFor(`the focus on ${wanted}`, async () => (last = await focused()) === wanted);
    } catch (error) {
      error.message += ` (focused: ${JSON.stringify(last)})`;
      throw error;
    }
  };

  const page = () =>
    driver().executeScript(
      `const root = document.querySelector('[data-view="ConsoleTableView"]');
       if (!root) return null;
       const text = (css) => root.querySelector(css)?.textContent.replace(/\\s+/g, ' ').trim() ?? null;
       return {
         name: text('[data-table-name]'),
         meta: [...(root.querySelector('[data-table-meta]')?.children ?? [])].map((s) => s.textContent.trim()),
         missing: text('[data-table-missing]'),
         actions: [...root.querySelectorAll('[data-table-action]')].map((b) =>
           b.dataset.tableAction + (b.getAttribute('aria-disabled') === 'true' ? ':off' : '')),
         labels: [...root.querySelectorAll('[data-table-action]')].map((b) => b.textContent.trim()),
         screenshots: root.querySelectorAll('[data-screenshot]').length,
         about: text('[data-table-about] h2'),
         boards: [...root.querySelectorAll('[data-board] h2')].map((h) => h.textContent.trim()),
       };`,
    );
  const pageShows = (what, test) => readUntil(page, what, test);
  const counter = () =>
    driver().executeScript("return document.querySelector('[data-viewer-counter]')?.textContent.trim() ?? null");
  const dialog = () =>
    driver().executeScript(
      `const section = document.querySelector('[data-console-dialog]');
       if (!section) return null;
       return {
         title: section.querySelector('[data-dialog-title]')?.textContent.trim() ?? null,
         buttons: [...section.querySelectorAll('[data-dialog-answer]')].map((b) => b.textContent.trim()),
       };`,
    );
  const refusals = async () =>
    (await driver().executeScript(
      `return (window.__consoleSounds || []).map((v) => [v.frequencies[0], v.frequencies[v.frequencies.length - 1], v.wave].join('-'));`,
    )).filter((voice) => voice === refusalVoice).length;

  const push = (location) =>
    driver().executeScript(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0]); return null;",
      location,
    );
  // From the console home, as the store and library pages open a table.
  const openTable = async (code) => {
    await push({ name: "console-home" });
    await atPath("/console/home");
    await push({ name: "console-table", params: { code }, query: { from: "store" } });
    await atPath(`/console/table/${code}?from=store`);
  };

  before(async () => {
    const settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-console-table-"));
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: path.join(scratch, "vpx.json") }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const files = tableFiles("afm", "afm_113b", 256 * 1024);
    const bytes = await buildTablePackage({ code: "afm", name: "Attack From Mars", files });
    const art = (name) => `${settings.webApiHost}/art/${name}.png`;
    const data = (body) => ({ status: 200, body: { data: body } });
    const afm = {
      id: 12,
      code: "afm",
      name: "Attack From Mars",
      brand: { name: "Bally" },
      releaseYear: 1995,
      cover: art("afm-cover"),
      poster: null,
      hero: null,
      banner: null,
      logo: art("afm-logo"),
      description: "From the catalogue.",
    };
    const details = {
      ...afm,
      banner: art("afm-banner"),
      description:
        "**Attack From Mars** : les Martiens attaquent ! Détruisez leurs soucoupes et sauvez la Terre.\n\n" +
        "Une table de 1995 aux rampes rapides.",
      screenshotUrls: [art("shot-1"), art("shot-2"), art("shot-3")],
      screenshotUrlsLarge: [],
    };
    const picture = (width, height) => ({ bytes: gradientPng(width, height), headers: { "Content-Type": "image/png" } });
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      profile: { ...profile, email: "ada@example.org" },
      routes: {
        "GET /api/v1/games/with-release": data([afm]),
        "GET /api/v1/games/12": data(details),
        "GET /api/v1/games/12/latest-release": () =>
          data({ url: `${service.url}/files/afm.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null }),
        "GET /files/afm.vpxpack": () => ({ bytes }),
        "GET /api/v1/games/afm/solo-play-settings": data({ rom: "afm_113b", tableAuthor: "Ada", dmd: null, nvramPath: null }),
        "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
        "GET /api/v1/tournaments/active": () => data(activeTournaments),
        "POST /api/v1/tournaments/t-afm/participate": () => {
          activeTournaments = activeTournaments.map((t) => ({ ...t, registered: true }));
          return data({ registered: true });
        },
        "GET /art/afm-cover.png": picture(1200, 675),
        "GET /art/afm-banner.png": picture(1600, 600),
        "GET /art/afm-logo.png": picture(480, 160),
        "GET /art/shot-1.png": picture(1280, 720),
        "GET /art/shot-2.png": picture(1280, 720),
        "GET /art/shot-3.png": picture(1280, 720),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    game.addUser({ username: profile.username, customId: profile.uuid });

    app = await startApp();
    windowManager = startWindowManager(app);
    const folder = await vpxFolder(app);
    session = await restartSignedIn(app, service, onPage, folder);
    await useFakeVpx(app, folder);

    pads = await connectVirtualPads(app);
    seen = await recordGamepadEvents(driver());
    await pads.attach("p1", "xbox");
    await seen.waitFor("the pad connected", (e) => e.kind === "connected");
    await driver().executeScript(recordSounds);

    await inStore("consoleMode", "store.setActive(true); return null;");
    await atPath("/console/home");
    await fillsScreen(driver());
    // The intro holds console input back until it ends.
    await onPage.gone("[data-boot-intro]", "the intro to end");
  });

  after(async () => {
    await stopConsoleRun({ pads, session, app, windowManager, service, game });
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  it("shows an uninstalled table, moves through it and its screenshots with the pad, and goes back", () =>
    explained(app, async () => {
      await setLocale(driver(), "fr");
      await openTable("afm");
      const shown = await pageShows("the table with its details", (p) => p.screenshots === 3 && p.about !== null);
      assert.equal(shown.name, "Attack From Mars");
      assert.deepEqual(shown.meta, ["Bally", "·", "1995"]);
      assert.deepEqual(shown.actions, ["install"]);
      assert.deepEqual(shown.labels, ["Installer"]);
      assert.equal(shown.about, "À propos");
      assert.deepEqual(shown.boards, ["Classement"]);
      // The description shows through the Markdown chain, rendered off the page thread: bold text,
      // no raw asterisks, once the renderer has answered.
      await waitFor("the description rendered", async () =>
        (await driver().executeScript("return document.querySelector('[data-table-about] strong') !== null")) === true);
      assert.equal(
        await driver().executeScript("return document.querySelector('[data-table-about] strong')?.textContent"),
        "Attack From Mars",
      );
      // The detailed banner is the backdrop, from the media cache.
      await waitFor("the banner as the backdrop", async () =>
        (await driver().executeScript(
          "return document.querySelector('[data-backdrop-url]')?.dataset.backdropUrl ?? ''",
        )).startsWith("tavrix-asset:"),
      );
      await focusedIs("install");
      await shots("console-table-1920");

      await tap("DPadDown");
      await focusedIs("0");
      await tap("DPadRight");
      await focusedIs("1");
      await tap("South");
      await waitFor("the viewer on the second picture", async () => (await counter()) === "2 / 3");
      await tap("DPadRight");
      await waitFor("the viewer on the last picture", async () => (await counter()) === "3 / 3");
      await shots("console-table-viewer-1920");
      const refusedBefore = await refusals();
      await tap("DPadRight");
      await waitFor("the refusal sound", async () => (await refusals()) === refusedBefore + 1);
      assert.equal(await counter(), "3 / 3");
      await tap("East");
      await waitFor("the viewer closed", async () => (await counter()) === null);
      await focusedIs("1");
      assert.equal(await pathname(driver()), "/console/table/afm?from=store");

      // The side menu opens over the page and gives the focus back.
      await tap("Start");
      await waitFor("the side menu", () => driver().executeScript("return document.querySelector('[data-side-menu]') !== null"));
      await tap("Start");
      await waitFor("the side menu closed", () => driver().executeScript("return document.querySelector('[data-side-menu]') === null"));
      await focusedIs("1");

      // The details below: the description first, then the leaderboard.
      await tap("DPadDown");
      await focusedIs("about");
      await shots("console-table-details-1920");
      await tap("DPadUp");
      await focusedIs("1");
      await tap("DPadUp");
      await focusedIs("install");
      await tap("East");
      await atPath("/console/home");
    }));

  it("says so for a table it does not know", () =>
    explained(app, async () => {
      await setLocale(driver(), "fr");
      await openTable("nope");
      const shown = await pageShows("the missing table", (p) => p.missing !== null);
      assert.equal(shown.missing, "Cette table est introuvable.");
      assert.deepEqual(shown.actions, []);
      await shots("console-table-missing-1920");
      await tap("East");
      await atPath("/console/home");
    }));

  it("installs the table with the pad, keeps it when the uninstall is declined, and plays it", () =>
    explained(app, async () => {
      await setLocale(driver(), "fr");
      await openTable("afm");
      await pageShows("the install button", (p) => p.actions.join() === "install");
      await focusedIs("install");
      await tap("South");
      await waitFor("the install dialog done", () =>
        driver().executeScript(
          "return document.querySelector('[data-install-state]')?.textContent.trim() === 'La table est installée.'",
        ), { timeoutMs: 90_000 });
      await waitFor("the dialog's focus", async () => (await focused()) === "Fermer");
      await tap("South");
      await waitFor("the install dialog closed", () =>
        driver().executeScript("return document.querySelector('[data-dialog=\"console-install\"]') === null"),
      );
      const installed = await pageShows("the installed table", (p) => p.actions.join() === "play,uninstall");
      assert.deepEqual(installed.labels, ["Jouer", "Désinstaller"]);
      assert.deepEqual(installed.meta, ["Bally", "·", "1995", "Installée"]);
      await focusedIs("play");
      await shots("console-table-installed-1920");

      // X asks first; Back declines and the table stays.
      await tap("West");
      await waitFor("the uninstall question", async () => (await dialog())?.title === "Désinstaller Attack From Mars ?");
      assert.deepEqual((await dialog()).buttons, ["Annuler", "Désinstaller"]);
      // The question was asked in French: one screenshot only.
      await settle();
      await screenshot(driver(), "console-table-uninstall-1920-fr");
      await tap("East");
      await waitFor("the question answered", async () => (await dialog()) === null);
      assert.equal(await inStore("appState", "return store.installationManifest.some((t) => t.code === 'afm');"), true);
      await focusedIs("play");

      await tap("South");
      await waitFor("the game in play", () => inStore("soloPlay", "return store.isInPlay === true;"), { timeoutMs: 60_000 });
      const playing = await page();
      assert.deepEqual(playing.actions, ["play:off", "uninstall"]);
      const vpx = await waitFor("the fake VPX's record", async () =>
        JSON.parse(await readFile(path.join(scratch, "vpx.json"), "utf8").catch(() => "null")),
      );
      assert.deepEqual(vpx.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);

      // The game ends when the player quits VPX.
      process.kill(vpx.pid, "SIGTERM");
      await waitFor("the game over", () => inStore("soloPlay", "return store.isInPlay === false && store.isSessionStarting === false;"), {
        timeoutMs: 60_000,
      });
      await pageShows("Play enabled again", (p) => p.actions.join() === "play,uninstall");
    }));

  it("joins the table's tournament with the pad, then plays it", () =>
    explained(app, async () => {
      await setLocale(driver(), "fr");
      activeTournaments = [
        {
          publicId: "t-afm",
          name: "Coupe de Mars",
          startsAt: "2026-12-01T00:00:00Z",
          endsAt: "2027-01-01T00:00:00Z",
          status: "active",
          registered: false,
          autoRegister: false,
          advent: null,
          season: null,
          game: { code: "afm", name: "Attack From Mars", slug: "attack-from-mars" },
          nakamaLeaderboardId: "",
          winner: null,
          myResult: null,
          participants: 3,
        },
      ];
      await inStore("consoleTournaments", "store.load(true); return null;");
      await openTable("afm");
      const live = await pageShows("the tournament", (p) => p.actions.join() === "play,join,uninstall");
      assert.deepEqual(live.labels, ["Jouer", "Participer au tournoi", "Désinstaller"]);
      assert.deepEqual(live.meta, ["Bally", "·", "1995", "Installée", "Tournoi en cours"]);
      assert.deepEqual(live.boards, ["Classement du tournoi", "Classement"]);
      await focusedIs("play");
      await shots("console-table-tournament-1920");
      await tap("DPadRight");
      await focusedIs("join");
      await tap("South");
      const joined = await pageShows("the tournament joined", (p) => p.actions.join() === "play,playTournament,uninstall");
      assert.deepEqual(joined.labels, ["Jouer", "Jouer le tournoi", "Désinstaller"]);
      assert.equal(
        service.requests.filter((r) => r.method === "POST" && r.path === "/api/v1/tournaments/t-afm/participate").length,
        1,
      );

      // The focus comes back to the row; the tournament button starts the game for it.
      await waitFor("the focus in the actions", async () => ["play", "playTournament", "uninstall"].includes(await focused()));
      while ((await focused()) !== "playTournament") await tap((await focused()) === "play" ? "DPadRight" : "DPadLeft");
      await tap("South");
      await waitFor("the tournament game in play", () => inStore("soloPlay", "return store.isInPlay === true;"), { timeoutMs: 60_000 });
      assert.equal(await inStore("soloPlay", "return store.currentTournamentId;"), "t-afm");
      assert.deepEqual((await page()).actions, ["play:off", "playTournament:off", "uninstall"]);
    }));
});
