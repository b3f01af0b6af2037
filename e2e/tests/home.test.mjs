// The home page, the table play panel and the DMD position editor in the real program,
// against the fake web API, the fake game server and the fake VPX: the home page after the
// boot with its hero and feed; a news item's Markdown link goes to the system browser, never
// into the window; a table reached from the feed is installed and played from its play panel;
// a favourite is added and removed; a dragged DMD box lands in app.json.
import assert from "node:assert/strict";
import { chmod, copyFile, mkdtemp, readFile, readdir, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, run, waitFor } from "../harness.mjs";
import {
  buildFrameworkPackage,
  click,
  fakeBrowser,
  layOutVpx,
  pageState,
  pathname,
  restartAttached,
  screenshot,
  setLocale,
  startService,
  startWithBrowser,
  vpxFolderSettings,
} from "./boot-support.mjs";
import { focusOf, focusRingContrast, press } from "./focus-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";

const newsLink = "https://news.example.org/winter-cup";

// One value of app.json, read back through the store plug-in.
const stored = (driver, key) =>
  driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const invoke = (cmd, args) => window.__TAVRIX__.invoke(cmd, args);
     (async () => {
       const rid = await invoke('plugin:store|load', { path: 'app.json', options: { defaults: {}, autoSave: true } });
       const [value] = await invoke('plugin:store|get', { rid, key: arguments[0] });
       return value ?? null;
     })().then(done, (error) => done({ error: String(error) }));`,
    key,
  );

// The names of the page's animations that are running.
const runningAnimations = (driver) =>
  driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running').map((a) => a.animationName ?? 'transition');",
  );

// The text of the first match once it is there.
const textIn = (driver, css) =>
  waitFor(`${css} to show`, async () => {
    const text = await driver.executeScript(
      "const found = document.querySelector(arguments[0]); return found ? found.textContent.trim() : null;",
      css,
    );
    return text ?? undefined;
  });

// Once the finite animations (page changes, fades) are over; the carousel's nine-second fill
// and the endless ambience do not count.
const settled = (driver) =>
  waitFor("the page to settle", () =>
    driver.executeScript(
      `return document.getAnimations().every((a) => {
         const end = a.effect?.getComputedTiming().endTime ?? 0;
         return a.playState !== 'running' || !Number.isFinite(end) || end > 5000;
       });`,
    ),
  );

const inStore = (driver, id, body) =>
  driver.executeScript(
    `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     const store = pinia._s.get(arguments[0]);
     if (!store) return null;
     ${body}`,
    id,
  );

describe("home page, play panel and DMD editor", () => {
  let service;
  let gameServer;
  let browser;
  let app;
  let session;
  let folder;
  let scratch;
  let vpxRecord;
  let keyLog;
  let settings;

  const driver = () => session?.driver ?? app.driver;

  // A picture in each language once the page has settled, French last.
  const screenshots = async (name) => {
    for (const locale of ["en", "fr"]) {
      await setLocale(driver(), locale);
      await settled(driver());
      await screenshot(driver(), `${name}-${locale}`);
    }
  };

  before(async () => {
    settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-home-"));
    vpxRecord = path.join(scratch, "vpx-record.json");
    keyLog = path.join(scratch, "vpx-keys.log");
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: vpxRecord, key_log: keyLog }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const files = tableFiles("afm", "afm_113b", 256 * 1024);
    const afmPackage = await buildTablePackage({ code: "afm", name: "Attack From Mars", files });
    const png = gradientPng(640, 360);
    const art = (name) => `${settings.webApiHost}/media/1/original/${name}.png`;
    const data = (body, status = 200) => ({ status, body: { data: body } });
    const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e01", username: "ada", initials: "AL", email: "ada@example.org" };
    const season = {
      publicId: "S1",
      name: "Saison d’hiver",
      slug: "hiver",
      startsAt: "2026-12-01T00:00:00Z",
      endsAt: "2027-03-01T00:00:00Z",
      status: "active",
      isCurrent: true,
      tournamentCount: 4,
    };
    // A separate DMD window, bottom centre by default.
    const releaseDmd = { enabled: true, position: { x: 0.5, y: 1 } };
    const afm = {
      id: 12,
      code: "afm",
      name: "Attack From Mars",
      brand: { name: "Bally" },
      releaseYear: 1995,
      createdAt: "2026-11-20T10:00:00Z",
      hero: art("afm"),
      banner: art("afm"),
      poster: null,
      cover: null,
      logo: null,
      description: "Mars attacks.",
    };
    const mm = {
      id: 13,
      code: "mm",
      name: "Medieval Madness",
      brand: { name: "Williams" },
      releaseYear: 1997,
      createdAt: "2026-10-01T10:00:00Z",
      hero: art("mm"),
      banner: art("mm"),
      poster: null,
      cover: null,
      logo: null,
      description: "Castles.",
    };
    const routes = {
      "GET /api/v1/games/with-release": data([afm, mm]),
      "GET /api/v1/games/recent": data([mm, afm]),
      "GET /api/v1/news/latest": data([
        {
          id: 1,
          title: "La coupe d’hiver est ouverte",
          description: "Trois semaines de tournois sur les grands classiques.",
          content: `Tout le programme est [sur le site](${newsLink}).\n\nBonne chance à tous !`,
          publishedAt: "2026-12-10T09:00:00Z",
          createdAt: "2026-12-09T09:00:00Z",
        },
        {
          id: 2,
          title: "Nouvelle version de Tavrix",
          description: "Des corrections et un nouveau tableau de bord.",
          content: "Merci pour vos retours.",
          publishedAt: null,
          createdAt: "2026-09-01T09:00:00Z",
        },
      ]),
      "GET /media/1/original/afm.png": { bytes: png, headers: { "Content-Type": "image/png" } },
      "GET /media/1/original/mm.png": { bytes: png, headers: { "Content-Type": "image/png" } },
      "GET /api/v1/tournaments/active": data([
        {
          publicId: "T1",
          name: "Coupe d’hiver",
          startsAt: "2026-12-01T00:00:00Z",
          endsAt: "2027-01-31T20:00:00Z",
          status: "active",
          registered: false,
          autoRegister: false,
          advent: null,
          season: { publicId: "S1" },
          game: { code: "mm", name: "Medieval Madness", slug: "mm" },
          nakamaLeaderboardId: "",
          winner: null,
          myResult: null,
          participants: 12,
        },
      ]),
      "GET /api/v1/seasons/current": data(season),
      "GET /api/v1/seasons/S1/standings": data({
        season,
        standings: [
          { rank: 1, score: 4200, ownerId: "u-1", username: "bruno", avatarUrl: null },
          { rank: 2, score: 3100, ownerId: "u-2", username: "carla", avatarUrl: null },
          { rank: 3, score: 2500, ownerId: "u-3", username: "dora", avatarUrl: null },
          { rank: 4, score: 1234, ownerId: profile.uuid, username: "ada", avatarUrl: null },
        ],
      }),
      "GET /api/v1/advent/current": data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] }),
      "GET /api/v1/games/12": data(afm),
      "GET /api/v1/games/12/latest-release": () =>
        data({
          url: `${service.url}/files/afm.vpxpack`,
          version: "1.2.0",
          tableAuthor: "Ada",
          dmd: releaseDmd,
        }),
      "GET /files/afm.vpxpack": { bytes: afmPackage },
      "GET /api/v1/games/afm/solo-play-settings": data({ rom: "afm_113b", tableAuthor: "Ada", dmd: releaseDmd, nvramPath: null }),
      "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
    };
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      routes,
      profile,
    });
    gameServer = await startFakeGameServer({ port: settings.gameServerPort });
    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    await waitFor("the set-up page", async () => (await pathname(driver())) === "/setup", { timeoutMs: 30_000 });
    session = await restartAttached(
      app,
      {
        isFirstRun: false,
        hasCompletedAppTour: true,
        apiKey: service.issueApiKey("e2e-host"),
        vpx_is_standalone: true,
        ...vpxFolderSettings(folder),
      },
      { device_id: "e2e-host" },
    );
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await gameServer?.close();
    await browser?.remove();
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  it("lands on the home page with the hero and the feed", () =>
    explained(app, async () => {
      await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", { timeoutMs: 45_000 });
      await waitFor("the feed", async () =>
        (await driver().findElements({ css: '[data-feed-card="news:1"]' })).length === 1,
        { timeoutMs: 30_000 },
      );
      const feed = await driver().executeScript(
        "return [...document.querySelectorAll('[data-feed-card]')].map((card) => card.dataset.feedCard)",
      );
      // The newest news first, then the rest by date.
      assert.deepEqual(feed, ["news:1", "table:afm", "table:mm", "news:2"]);
      const slides = await driver().executeScript(
        "return document.querySelectorAll('[data-hero-dot]').length",
      );
      assert.ok(slides >= 2, `hero slides: ${slides}`);
      assert.equal(
        await textIn(driver(), "[data-home-feed] h2"),
        "Actualités et nouvelles tables",
      );
      // Art arrives through the media cache before the pictures are taken.
      await waitFor("the feed art", async () =>
        driver().executeScript(
          "return [...document.querySelectorAll('[data-feed-card] img')].every((img) => img.complete && img.naturalWidth > 0) && document.querySelectorAll('[data-feed-card] img').length >= 2",
        ),
        { timeoutMs: 20_000 },
      );
      await screenshots("home-1-page");
      const scroll = (top) =>
        driver().executeScript(
          "document.querySelector('[data-view=\"MainHomeView\"]').scrollTop = arguments[0]; return null;",
          top,
        );
      await scroll(100_000);
      await screenshots("home-1-feed-and-tiles");
      await scroll(0);
      // The season slide, picked by its dot.
      const count = (await driver().findElements({ css: "[data-hero-dot]" })).length;
      const kinds = [];
      for (let i = 0; i < count; i += 1) {
        const dots = await driver().findElements({ css: "[data-hero-dot]" });
        await dots[i].click();
        const kind = await waitFor(`slide ${i + 1}`, async () =>
          (await driver().executeScript(
            `const dot = document.querySelectorAll('[data-hero-dot]')[arguments[0]];
             const slides = document.querySelectorAll('[data-slide-kind]:not(.hero-slide-leave-active)');
             return dot.getAttribute('aria-current') === 'true' && slides.length === 1 ? slides[0].dataset.slideKind : null;`,
            i,
          )) ?? undefined,
        );
        kinds.push(kind);
        if (kind === "season") break;
      }
      assert.equal(kinds.at(-1), "season", `the slides: ${kinds.join(", ")}`);
      assert.match(await textIn(driver(), "[data-hero-dmd]"), /^#4\s*1 234 pts$/);
      await screenshots("home-1-season-slide");
    }));

  it("keeps the ambience still under the moving pointer where the view draws without a GPU, and steps the slide timer", () =>
    explained(app, async () => {
      const gpu = (await readdir("/dev/dri").catch(() => [])).some((name) => name.startsWith("renderD"));
      assert.equal(await driver().executeScript("return window.__TAVRIX__.rendering"), gpu ? "gpu" : "software");
      // The carousel holds still while the focus is inside it (an earlier case leaves it on a dot).
      await driver().executeScript("document.activeElement?.blur()");
      for (let step = 0; step < 4; step += 1) {
        await driver().actions().move({ x: 300 + step * 40, y: 620 }).perform();
      }
      // The slide shown and how far its dot is filled.
      const timerAt = () =>
        driver().executeScript(
          `return { slide: document.querySelector('[data-slide-key]:not(.hero-slide-leave-active)')?.dataset.slideKey ?? null,
                    fill: Number(/scaleX\\(([\\d.]+)\\)/.exec(document.querySelector('[data-dot-fill]')?.style.transform ?? '')?.[1] ?? NaN) };`,
        );
      const before = await timerAt();
      await driver().actions().move({ x: 460, y: 620 }).perform();
      await new Promise((resolve) => setTimeout(resolve, 700));
      const seen = await driver().executeScript(
        `const running = document.getAnimations().filter((a) => a.playState === 'running');
         return { motion: document.documentElement.dataset.motion ?? null,
                  decor: document.documentElement.dataset.decor ?? null,
                  decorRunning: running.filter((a) => a.effect?.target?.closest('.motion-decor')).length,
                  timerRunning: running.filter((a) => a.effect?.target?.closest('[data-dot-fill]')).length };`,
      );
      // The player is active: the slide timer fills its dot from code, with no animation
      // painting every frame; the ambience runs only with a GPU.
      assert.equal(seen.motion, "live");
      assert.equal(seen.timerRunning, 0, "animations on the slide timer");
      const after = await timerAt();
      // Either the dot filled further or the timer ran out and the next slide came.
      assert.ok(
        after.slide !== before.slide || after.fill > before.fill,
        `the slide timer went on: ${JSON.stringify(before)} → ${JSON.stringify(after)}`,
      );
      assert.equal(seen.decor, gpu ? null : "still");
      if (!gpu) assert.equal(seen.decorRunning, 0, "decorative animations running");
    }));

  it("paints the still ambience with the page where the view draws without a GPU, at its 7 % opacity", () =>
    explained(app, async () => {
      const gpu = (await readdir("/dev/dri").catch(() => [])).some((name) => name.startsWith("renderD"));
      if (gpu) return;
      const blobs = await driver().executeScript(
        `return [...document.querySelectorAll('[data-shell-ambience] .blob')].map((blob) => {
           const style = getComputedStyle(blob);
           return { opacity: style.opacity, willChange: style.willChange, background: style.backgroundImage };
         });`,
      );
      assert.equal(blobs.length, 4);
      for (const blob of blobs) {
        // An element's own opacity or a layer of its own is painted apart and blended again at
        // every repaint under it: a scrolled page's every frame.
        assert.deepEqual([blob.opacity, blob.willChange], ["1", "auto"], JSON.stringify(blob));
        assert.match(blob.background, /7%|0\.07\b/, "the blob's centre at 7 % of its colour");
      }
    }));

  it("changes the slide with one short fade and, without a GPU, swaps the backdrop at once", () =>
    explained(app, async () => {
      const gpu = (await readdir("/dev/dri").catch(() => [])).some((name) => name.startsWith("renderD"));
      // Every transition the page starts from here on, with where it runs and how long (the
      // slide itself, not the controls on it).
      await driver().executeScript(
        `window.__seenTransitions = [];
         document.addEventListener('transitionrun', (event) => {
           const target = event.target;
           const where = target.closest('[data-shell-backdrop]') ? 'backdrop'
             : target.hasAttribute('data-slide-key') ? 'slide' : 'other';
           window.__seenTransitions.push({ where, property: event.propertyName, key: target.dataset.slideKey ?? null,
             seconds: parseFloat(getComputedStyle(target).transitionDuration) || 0 });
         }, true);
         return null;`,
      );
      const backdropCode = () =>
        driver().executeScript(
          "return document.querySelector('[data-shell-backdrop] [data-backdrop-code]:not(.backdrop-fade-leave-active)')?.dataset.backdropCode ?? null",
        );
      const codes = [await backdropCode()];
      const count = (await driver().findElements({ css: "[data-hero-dot]" })).length;
      for (let i = 0; i < count; i += 1) {
        const dots = await driver().findElements({ css: "[data-hero-dot]" });
        if ((await dots[i].getAttribute("aria-current")) === "true") continue;
        await driver().executeScript("window.__seenTransitions.length = 0; return null;");
        await dots[i].click();
        await waitFor(`slide ${i + 1}`, () =>
          driver().executeScript(
            `const dot = document.querySelectorAll('[data-hero-dot]')[arguments[0]];
             return dot.getAttribute('aria-current') === 'true' &&
               document.querySelectorAll('[data-slide-key]').length === 1 &&
               document.querySelectorAll('[data-shell-backdrop] [data-backdrop-code]').length <= 1;`,
            i,
          ),
        );
        await settled(driver());
        const seen = await driver().executeScript("return window.__seenTransitions");
        // One fade on the slide that comes in (the list may change meanwhile and bring another).
        const slide = seen.filter((t) => t.where === "slide");
        const keys = slide.map((t) => t.key);
        assert.equal(new Set(keys).size, keys.length, `slide ${i + 1}: ${JSON.stringify(slide)}`);
        for (const t of slide) assert.ok(t.seconds <= 0.25, `slide ${i + 1}: ${JSON.stringify(t)}`);
        if (!gpu)
          assert.deepEqual(seen.filter((t) => t.where === "backdrop"), [], `backdrop at slide ${i + 1}`);
        codes.push(await backdropCode());
      }
      assert.ok(new Set(codes).size > 1, `the backdrop changed with the slides: ${codes.join(", ")}`);
    }));

  it("opens a news item and sends its Markdown link to the system browser", () =>
    explained(app, async () => {
      await click(driver(), '[data-feed-card="news:1"]');
      const dialog = await textIn(driver(), "[data-news-dialog]");
      assert.match(dialog, /La coupe d’hiver est ouverte/);
      assert.match(dialog, /Publié le 10 décembre 2026/);
      await screenshots("home-2-news");
      const before = await driver().executeScript("return window.location.href");
      await click(driver(), `[data-news-dialog] a[href="${newsLink}"]`);
      await waitFor("the news link in the browser", async () => (await browser.opened()).includes(newsLink));
      assert.equal(await driver().executeScript("return window.location.href"), before);
      assert.equal(await pathname(driver()), "/main/home");
      await click(driver(), '[data-news-dialog] [data-action="close-modal"]');
      await waitFor("the dialog closed", async () =>
        (await driver().findElements({ css: "[data-news-dialog]" })).length === 0,
      );
    }));

  it("opens the website tile in the system browser", () =>
    explained(app, async () => {
      await click(driver(), '[data-home-tile="website"]');
      await waitFor("the website in the browser", async () => (await browser.opened()).includes(settings.websiteUrl));
      assert.equal(await pathname(driver()), "/main/home");
    }));

  it("installs a table from its play panel and plays it with the fake VPX", () =>
    explained(app, async () => {
      await click(driver(), '[data-feed-card="table:afm"]');
      await waitFor("the table page", async () => (await pathname(driver())) === "/main/table/afm");
      assert.equal(await textIn(driver(), "[data-play-button]"), "Installer");
      assert.equal(await textIn(driver(), "[data-install-line]"), "Non installée");
      await screenshots("home-3-panel-not-installed");
      await click(driver(), "[data-play-button]");
      await waitFor(
        "the table in the manifest",
        async () => (await pageState(driver(), "appState")).installationManifest.some((t) => t.code === "afm"),
        { timeoutMs: 60_000 },
      );
      await inStore(driver(), "installSession", "store.close(); return null;");
      await waitFor("the play button", async () => (await textIn(driver(), "[data-play-button]")) === "Jouer");
      assert.equal(await textIn(driver(), "[data-install-line]"), "Installée · version 1.2.0");

      const exe = path.join(folder, "VPinballX64.exe");
      await copyFile(path.join(path.dirname(app.program), "..", "tests", "fakes", "fake_vpx", "fake_vpx"), exe);
      await chmod(exe, 0o755);
      await click(driver(), "[data-play-button]");
      const record = await waitFor("VPX to start", async () => {
        try {
          return JSON.parse(await readFile(vpxRecord, "utf8"));
        } catch {
          return undefined;
        }
      }, { timeoutMs: 60_000 });
      assert.deepEqual(record.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);
      await waitFor("the game in play", async () => inStore(driver(), "soloPlay", "return store.isInPlay;"), {
        timeoutMs: 30_000,
      });
      // The launch dialog holds the focus while the game runs: Tab never reaches the page.
      await waitFor("the focus in the launch dialog", async () => (await focusOf(driver())).startsWith("dialog:"));
      for (let i = 0; i < 4; i += 1) {
        await press(driver(), Key.TAB);
        assert.match(await focusOf(driver()), /^dialog:/, `Tab ${i + 1} left the launch dialog`);
      }
      // While VPX runs the page draws nothing: every animation, the ambience's included, holds
      // (a fade under way when the game came in play ends first).
      await waitFor("no animation while the game runs", async () => (await runningAnimations(driver())).length === 0);
      // The panel shows the game running and refuses a second start.
      assert.equal(await textIn(driver(), "[data-play-button]"), "En jeu");
      assert.equal(await driver().findElement({ css: "[data-play-button]" }).isEnabled(), false);
      assert.equal(
        await driver().findElement({ css: "[data-play-button]" }).getAttribute("aria-busy"),
        "false",
      );
      await screenshots("home-3-play-button-in-game");

      const keys = (action) => run("xdotool", [action, "5", "1"], { env: app.env });
      await keys("keydown");
      try {
        await waitFor("VPX to end", async () => (await readFile(keyLog, "utf8").catch(() => "")).includes("press 9"), {
          timeoutMs: 20_000,
        });
      } finally {
        await keys("keyup");
      }
      await waitFor("the panel back to Play", async () => (await textIn(driver(), "[data-play-button]")) === "Jouer", {
        timeoutMs: 30_000,
      });
      // After the game the focus is back on the button that started it.
      await waitFor("the focus back on the page", async () => /^page:(play|heading)$/.test(await focusOf(driver())));
      await screenshots("home-6-after-solo-focus");
      // Once it has ended the hold goes: the ambience may move again.
      await waitFor("the page's motion released", async () =>
        driver().executeScript("return document.documentElement.dataset.motion !== 'stopped'"),
      );
      const starts = gameServer.requests.filter((r) => r.path === "/v2/rpc/start_solo_game_rpc");
      assert.equal(starts.length, 1);
      assert.equal((await pageState(driver(), "appState")).lastPlayedTableCode, "afm");
    }));

  it("adds and removes a favourite from the options menu", () =>
    explained(app, async () => {
      await click(driver(), "[data-table-options]");
      assert.equal(await textIn(driver(), '[data-option="favorite"]'), "Ajouter aux favoris");
      await screenshots("home-4-panel-options");
      await click(driver(), '[data-option="favorite"]');
      await waitFor("the favourite stored", async () =>
        JSON.stringify(await stored(driver(), "favoriteTables")) === '["afm"]',
      );
      await click(driver(), "[data-table-options]");
      assert.equal(await textIn(driver(), '[data-option="favorite"]'), "Retirer des favoris");
      await click(driver(), '[data-option="favorite"]');
      await click(driver(), "[data-table-options]");
      await click(driver(), '[data-option="uninstall"]');
      await textIn(driver(), "[data-uninstall-confirm]");
      await screenshots("home-4-uninstall-confirm");
      await click(driver(), '[data-action="cancel-uninstall"]');
      await waitFor("the favourite removed", async () =>
        JSON.stringify(await stored(driver(), "favoriteTables")) === "[]",
      );
    }));

  it("drives the options menu from the keyboard and gives the focus back to its button", () =>
    explained(app, async () => {
      const options = "[data-table-options]";
      const menuShown = async () => (await driver().findElements({ css: "[data-options-menu]" })).length > 0;
      await driver().executeScript("document.querySelector(arguments[0]).focus()", options);
      await press(driver(), Key.ENTER);
      await waitFor("the menu's first item", async () => (await focusOf(driver())) === "menu:favorite");
      await press(driver(), Key.ARROW_DOWN);
      assert.equal(await focusOf(driver()), "menu:controls");
      await press(driver(), Key.END);
      assert.equal(await focusOf(driver()), "menu:uninstall");
      await press(driver(), Key.ARROW_DOWN);
      assert.equal(await focusOf(driver()), "menu:favorite");
      await press(driver(), Key.ARROW_UP);
      assert.equal(await focusOf(driver()), "menu:uninstall");
      await press(driver(), Key.ESCAPE);
      assert.equal(await focusOf(driver()), "page:options");
      assert.equal(await menuShown(), false);
      // Its ring shows on every side, beside the play button too, at 3:1 at least.
      const ring = await focusRingContrast(driver(), options);
      for (const [side, ratio] of Object.entries(ring)) {
        assert.ok(ratio >= 3, `the options button's ring on its ${side} side: ${ratio}:1 in ${JSON.stringify(ring)}`);
      }
      await screenshots("home-5-options-escape");

      // Escape on the button closes a menu opened with the pointer.
      await click(driver(), options);
      await waitFor("the menu open", menuShown);
      await driver().executeScript("document.querySelector(arguments[0]).focus()", options);
      await press(driver(), Key.ESCAPE);
      await waitFor("the menu closed", async () => !(await menuShown()));

      // The uninstall confirmation opens with the focus inside and gives it back to the button.
      await press(driver(), Key.ARROW_DOWN);
      await waitFor("the menu open", async () => (await focusOf(driver())) === "menu:favorite");
      await press(driver(), Key.END, Key.ENTER);
      await waitFor("the focus in the confirmation", async () => (await focusOf(driver())).startsWith("dialog:"));
      await press(driver(), Key.ESCAPE);
      await waitFor("the confirmation closed", async () => (await driver().findElements({ css: "[data-uninstall-confirm]" })).length === 0);
      assert.equal(await focusOf(driver()), "page:options");
      await screenshots("home-5-uninstall-closed");
    }));

  it("stores the place where the DMD box is dropped", () =>
    explained(app, async () => {
      const editor = await textIn(driver(), "[data-dmd-editor]");
      await waitFor(`the screen picture (the editor shows: ${editor})`, async () =>
        (await driver().findElements({ css: "[data-dmd-screen] [data-dmd-box]" })).length === 1,
        { timeoutMs: 20_000 },
      );
      // The release's own place is the default: bottom centre.
      assert.equal(
        await driver().findElement({ css: '[data-dmd-preset="bottomCenter"]' }).getAttribute("aria-pressed"),
        "true",
      );
      // The editor sits low on the table page: bring it into view, as a user scrolls to it.
      await driver().executeScript(
        "document.querySelector('[data-dmd-editor]').scrollIntoView({ block: 'center', behavior: 'instant' });",
      );
      await screenshots("home-5-dmd-editor");
      const screen = await driver().findElement({ css: "[data-dmd-screen]" });
      const box = await driver().findElement({ css: "[data-dmd-box]" });
      const size = await screen.getRect();
      await driver()
        .actions()
        .move({ origin: box })
        .press()
        .move({ origin: screen, x: -Math.floor(size.width / 2) + 2, y: -Math.floor(size.height / 2) + 2, duration: 300 })
        .release()
        .perform();
      const dropped = await driver().executeScript(
        "const box = document.querySelector('[data-dmd-box]'); return [box.dataset.x, box.dataset.y]",
      );
      let last;
      await waitFor(`the position stored (the box shows ${JSON.stringify(dropped)})`, async () => {
        last = await stored(driver(), "dmd_positions");
        return last?.afm !== undefined;
      });
      assert.deepEqual(last, { afm: { x: 0, y: 0, display: null } });
      assert.equal(
        await driver().findElement({ css: '[data-dmd-preset="topLeft"]' }).getAttribute("aria-pressed"),
        "true",
      );
      await click(driver(), "[data-dmd-reset]");
      await waitFor("the position removed", async () =>
        JSON.stringify(await stored(driver(), "dmd_positions")) === "{}",
      );
    }));

  it("moves the focused DMD box with the arrow keys, Shift for larger steps", () =>
    explained(app, async () => {
      await waitFor("the DMD box", async () =>
        (await driver().findElements({ css: "[data-dmd-screen] [data-dmd-box]" })).length === 1,
      );
      const focusedBox = await driver().executeScript(
        "const box = document.querySelector('[data-dmd-box]'); box.focus(); return document.activeElement === box ? box.getAttribute('aria-label') : null;",
      );
      assert.equal(focusedBox, "DMD");
      const keys = driver().actions();
      await keys.sendKeys(Key.ARROW_LEFT).perform();
      let last;
      await waitFor("the small step stored", async () => {
        last = await stored(driver(), "dmd_positions");
        return last?.afm?.x === 0.49;
      });
      assert.deepEqual(last, { afm: { x: 0.49, y: 1, display: null } });
      await driver().actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_UP).keyUp(Key.SHIFT).perform();
      await waitFor("the large step stored", async () => {
        last = await stored(driver(), "dmd_positions");
        return last?.afm?.y === 0.9;
      });
      assert.deepEqual(last, { afm: { x: 0.49, y: 0.9, display: null } });
      await click(driver(), "[data-dmd-reset]");
      await waitFor("the position removed", async () =>
        JSON.stringify(await stored(driver(), "dmd_positions")) === "{}",
      );
    }));

  it("offers the played table on the home page to continue", () =>
    explained(app, async () => {
      await click(driver(), '[data-tour-id="tour-nav-home"]');
      await waitFor("the home page", async () => (await pathname(driver())) === "/main/home");
      // The carousel moves on by itself: read the slide while it shows.
      const shown = await waitFor("the continue slide", async () =>
        (await driver().executeScript(
          `const slide = document.querySelector('[data-slide-kind="continue"]');
           return slide ? { eyebrow: slide.querySelector('[data-hero-eyebrow]').textContent.trim(),
                            title: slide.querySelector('[data-hero-title]').textContent.trim() } : null;`,
        )) ?? undefined,
        { timeoutMs: 30_000 },
      );
      assert.match(shown.eyebrow, /^Continuer/);
      assert.equal(shown.title, "Attack From Mars");
      await screenshots("home-6-continue");
    }));
});
