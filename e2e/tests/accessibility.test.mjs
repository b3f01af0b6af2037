// The desktop window checked with an accessibility rule set on each of its page states, in French
// and English, and driven from the keyboard alone: dialogs that take, keep and give back the
// focus, the hero carousel that keeps it, the friend row's menu and the chat panel's Escape.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, waitFor } from "../harness.mjs";
import { auditState } from "./axe-support.mjs";
import {
  attachAfterRestart,
  fakeBrowser,
  layOutVpx,
  pathname,
  screenshot,
  seedAndRestart,
  setLocale,
  startService,
  startWithBrowser,
} from "./boot-support.mjs";
import { focusOf, nameOf, spoken } from "./focus-support.mjs";
import { gradientPng } from "./png-support.mjs";

const profile = { id: 7, uuid: "0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b", username: "ada" };
const data = (body) => ({ body: { data: body } });

describe("accessibility of the desktop window", () => {
  let service;
  let game;
  let browser;
  let app;
  let session;
  let ids;
  const driver = () => session?.driver ?? app.driver;
  const found = [];
  const audit = async (name) => found.push(...(await auditState(driver(), name, setLocale)));
  const script = (text, ...args) => driver().executeScript(text, ...args);
  const press = (...keys) => {
    const actions = driver().actions();
    for (const key of keys) actions.sendKeys(key);
    return actions.perform();
  };
  // Where the focus is: in a dialog or on the page, and what the control is.
  const focus = () =>
    script(`const e = document.activeElement;
      if (!e || e === document.body) return "body";
      const where = e.closest('[role="dialog"]') ? "dialog" : e.closest('[role="menu"]') ? "menu" : "page";
      const what = e.dataset.action ?? e.dataset.feedCard ?? (e.dataset.heroPrimary !== undefined ? "hero-primary" : undefined)
        ?? (e.dataset.heroDot !== undefined ? "hero-dot" : undefined) ?? (e.dataset.chatToggle !== undefined ? "chat-tab" : undefined)
        ?? (e.dataset.autofocus !== undefined ? "safe" : e.tagName.toLowerCase());
      return where + ":" + what;`);
  const goTo = async (location, wanted = location) => {
    await script("document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])", location);
    await waitFor(`the page ${wanted}`, async () => (await pathname(driver())) === wanted, { timeoutMs: 30_000 });
  };
  const present = (css, what = css) =>
    waitFor(what, async () => (await driver().findElements({ css })).length > 0, { timeoutMs: 20_000 });
  const keep = (name) => screenshot(driver(), `accessibility-${name}`);

  before(async () => {
    const settings = await readBuildSettings();
    const media = (name) => `${settings.webApiHost}/media/${name}`;
    const table = (id, code, name) => ({
      id,
      code,
      name,
      brand: { name: "Bally" },
      releaseYear: 1995,
      createdAt: "2026-10-01T10:00:00Z",
      hero: media("hero.png"),
      banner: media("banner.png"),
      poster: media("poster.png"),
      cover: null,
      logo: null,
      description: "Une table.",
      screenshots: [media("banner.png"), media("hero.png")],
    });
    const tables = [table(1, "afm", "Attack from Mars"), table(2, "mm", "Medieval Madness")];
    const season = { publicId: "S1", name: "Saison d’hiver", status: "open", startsAt: "2026-12-01T00:00:00Z", endsAt: "2027-02-01T00:00:00Z" };
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data(tables),
        "GET /api/v1/games/recent": data(tables),
        "GET /media/hero.png": { bytes: gradientPng(640, 360), headers: { "Content-Type": "image/png" } },
        "GET /media/banner.png": { bytes: gradientPng(600, 200), headers: { "Content-Type": "image/png" } },
        "GET /media/poster.png": { bytes: gradientPng(240, 320), headers: { "Content-Type": "image/png" } },
        "GET /api/v1/news/latest": data([
          {
            id: 1,
            title: "La coupe d’hiver est ouverte",
            description: "Trois semaines de tournois.",
            content: "Tout le programme est sur le site.\n\nBonne chance à tous !",
            publishedAt: "2026-12-10T09:00:00Z",
            createdAt: "2026-12-09T09:00:00Z",
          },
        ]),
        "GET /api/v1/seasons": data([season]),
        "GET /api/v1/seasons/current": data(season),
        "GET /api/v1/seasons/S1/standings": data({
          season,
          standings: [{ rank: 1, score: 3100, ownerId: profile.uuid, username: "ada", avatarUrl: null }],
        }),
        "GET /api/v1/seasons/S1/tournaments": data([]),
        "GET /api/v1/tournaments/active": data([]),
        "GET /api/v1/advent/current": data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] }),
        "GET /api/v1/players/ada": data({
          isSelf: true,
          username: "ada",
          avatarUrl: null,
          memberSince: "2025-03-14T10:00:00Z",
          initials: "ADA",
          bestScores: [],
          seasons: [],
          achievements: [],
        }),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    const player = game.addUser({ username: "ada", customId: profile.uuid });
    const bruno = game.addUser({ username: "bruno" });
    game.befriend(player, bruno);
    game.setStatus(bruno, JSON.stringify({ v: 1, s: "idle" }));
    ids = { player, bruno };

    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
    await waitFor("the set-up wizard", async () => (await pathname(app.driver)) === "/setup", { timeoutMs: 30_000 });
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await game?.close();
    await service?.close();
    await browser?.remove();
  });

  it("leaves no critical or serious violation, and no break in the landmarks and headings, on the set-up wizard", () =>
    explained(app, async () => {
      await present("[data-step], main", "the wizard's first screen");
      await audit("wizard");
      const folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
      await layOutVpx(folder);
      await writeFile(path.join(folder, "version.txt"), "4");
      await seedAndRestart(
        app.driver,
        {
          isFirstRun: false,
          hasCompletedAppTour: false,
          apiKey: service.issueApiKey("e2e-host"),
          vpx_is_standalone: true,
          vpx_base_dir: path.join(folder, "VPinballX64.exe"),
          vpx_tables_dir: path.join(folder, "Tables"),
          vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
          vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
        },
        { device_id: "e2e-host" },
      );
      await app.endSession().catch(() => undefined);
      session = await attachAfterRestart(app);
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
      await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", { timeoutMs: 45_000 });
      assert.deepEqual(found, []);
    }));

  it("opens the tour's welcome with the focus inside it, and gives it back on Escape", () =>
    explained(app, async () => {
      await present('[data-part="tour-welcome"]', "the tour's welcome");
      await waitFor("the focus in the welcome", async () => (await focus()).startsWith("dialog:"));
      await audit("tour welcome");
      await keep("tour-welcome-fr");
      await press(Key.ESCAPE);
      await waitFor("the welcome closed", async () =>
        (await driver().findElements({ css: '[data-part="tour-welcome"]' })).length === 0,
      );
    }));

  it("opens a news item from the keyboard, keeps Tab inside it and gives the focus back to its card", () =>
    explained(app, async () => {
      await present('[data-feed-card="news:1"]', "the news card");
      await script(`document.querySelector('[data-feed-card="news:1"]').focus()`);
      await press(Key.ENTER);
      await present("[data-news-dialog]", "the news dialog");
      assert.equal(await focus(), "dialog:close-modal");
      for (let i = 0; i < 12; i += 1) {
        await press(Key.TAB);
        assert.match(await focus(), /^dialog:/, `Tab ${i + 1} left the dialog`);
      }
      await press(Key.SHIFT + Key.TAB);
      assert.match(await focus(), /^dialog:/);
      await audit("news dialog");
      await keep("news-dialog-fr");
      await setLocale(driver(), "en");
      await keep("news-dialog-en");
      await setLocale(driver(), "fr");
      await press(Key.ESCAPE);
      await waitFor("the news dialog closed", async () =>
        (await driver().findElements({ css: "[data-news-dialog]" })).length === 0,
      );
      assert.equal(await focus(), "page:news:1");

      // While a style sheet loads (a view's styles fetched ahead), the engine renders no new
      // element yet; the dialog opened then still takes the focus on its first control.
      const opened = await driver().executeAsyncScript(`const done = arguments[arguments.length - 1];
        const sheet = document.createElement("link");
        sheet.rel = "stylesheet";
        sheet.href = document.querySelector('link[rel="stylesheet"]').href + "?again";
        document.head.append(sheet);
        document.querySelector('[data-feed-card="news:1"]').click();
        Promise.resolve().then(() => {
          const e = document.activeElement;
          done(e.dataset.action ?? e.tagName.toLowerCase());
          sheet.remove();
        });`);
      assert.equal(opened, "close-modal");
      await press(Key.ESCAPE);
      await waitFor("the news dialog closed again", async () =>
        (await driver().findElements({ css: "[data-news-dialog]" })).length === 0,
      );
    }));

  it("keeps the focus on the hero's button while the slides would change, and goes on once it left", () =>
    explained(app, async () => {
      await present("[data-hero-dot]:nth-child(2)", "two hero slides");
      const slide = () => script("return document.querySelector('[data-slide-key]')?.dataset.slideKey ?? null");
      await script("document.querySelector('[data-hero-primary]').focus()");
      const first = await slide();
      // Longer than a slide's nine seconds: with the focus inside, no slide change comes.
      await new Promise((resolve) => setTimeout(resolve, 11_000));
      assert.equal(await slide(), first);
      assert.equal(await focus(), "page:hero-primary");
      // Tab reaches the dots; Enter on the dot of a slide not shown shows it with the focus still
      // there. The timer may have moved on before the focus came in, so the shown slide need not
      // be the first.
      await waitFor("the focus on a dot", async () => {
        await press(Key.TAB);
        return (await focus()) === "page:hero-dot";
      });
      await script(`document.querySelector('[data-hero-dot]:not([aria-current="true"])').focus()`);
      await press(Key.ENTER);
      await waitFor("the other slide", async () => (await slide()) !== first);
      assert.equal(await focus(), "page:hero-dot");
      await audit("home");
    }));

  it("opens the friend row's menu on its first item, moves with the arrows and closes to its button", () =>
    explained(app, async () => {
      const menu = `[data-friend-row="${ids.bruno}"] [data-action="menu"]`;
      await present(menu, "bruno's row");
      await script("document.querySelector(arguments[0]).focus()", menu);
      await press(Key.ENTER);
      await waitFor("the menu's first item", async () => (await focus()) === "menu:profile");
      await press(Key.ARROW_DOWN);
      assert.equal(await focus(), "menu:chat");
      await press(Key.END);
      assert.equal(await focus(), "menu:remove");
      await press(Key.ARROW_DOWN);
      assert.equal(await focus(), "menu:profile");
      await press(Key.ARROW_UP);
      assert.equal(await focus(), "menu:remove");
      await press(Key.ESCAPE);
      assert.equal(await focus(), "page:menu");
      assert.equal((await driver().findElements({ css: '[role="menu"]' })).length, 0);

      // Remove: the confirmation opens on its safe choice and gives the focus back to ⋮.
      await press(Key.ENTER);
      await waitFor("the menu open", async () => (await focus()) === "menu:profile");
      await press(Key.END, Key.ENTER);
      await present('[data-action="confirm-remove"]', "the remove confirmation");
      await waitFor("the focus on Cancel", async () => (await focus()) === "dialog:safe");
      await audit("remove-friend confirmation");
      await press(Key.ESCAPE);
      await waitFor("the focus back on ⋮", async () => (await focus()) === "page:menu");

      // Chat: Escape in the panel closes it and puts the focus on its tab.
      await press(Key.ENTER);
      await waitFor("the menu open", async () => (await focus()) === "menu:profile");
      await press(Key.ARROW_DOWN, Key.ENTER);
      await present(`[data-chat-panel="${ids.bruno}"] [data-chat-input]`, "the chat panel");
      await audit("chat panel");
      await script(`document.querySelector('[data-chat-input]').focus()`);
      await press(Key.ESCAPE);
      await waitFor("the panel closed", async () =>
        (await driver().findElements({ css: "[data-chat-panel]" })).length === 0,
      );
      assert.equal(await focus(), "page:chat-tab");
    }));

  it("speaks a friend's chat line as it comes", () =>
    explained(app, async () => {
      await present("[data-live-region=\"polite\"]", "the polite live region");
      game.postMessage(game.joinDmAs(ids.bruno, ids.player), ids.bruno, { text: "on joue ce soir ?" });
      await waitFor("the line spoken", async () => (await spoken(driver())).includes("bruno : on joue ce soir ?"), {
        timeoutMs: 20_000,
      });
    }));

  it("names the news card and the store cards with a pause between their texts, and each search field once", () =>
    explained(app, async () => {
      await goTo("/main/home");
      await present('[data-feed-card="news:1"]', "the news card");
      assert.match(await nameOf(driver(), '[data-feed-card="news:1"]'), /La coupe d’hiver est ouverte, Trois semaines de tournois\./);
      await goTo("/main/store");
      await present('[data-table-card="mm"]', "the store's cards");
      assert.match(await nameOf(driver(), '[data-table-card="mm"]'), /Medieval Madness, Bally/);
      const fields = await script(`return [...document.querySelectorAll('main input')]
        .filter((input) => input.getAttribute('role') === 'searchbox' || input.type === 'search')
        .map((input) => ({ type: input.type, name: input.getAttribute('aria-label'), placeholder: input.getAttribute('placeholder'),
          labels: input.labels?.length ?? 0 }))`);
      assert.ok(fields.length > 0, "a search field on the store");
      for (const field of fields) {
        // No clear button of the search type to name, no second name from a hint or a label.
        assert.equal(field.type, "text", JSON.stringify(field));
        assert.ok(field.name, JSON.stringify(field));
        assert.equal(field.placeholder, null, JSON.stringify(field));
        assert.equal(field.labels, 0, JSON.stringify(field));
      }
    }));

  it("titles each page in the interface's language", () =>
    explained(app, async () => {
      const title = () => script("return document.title");
      for (const [location, fr, en] of [
        ["/main/home", "Accueil – Tavrix", "Home – Tavrix"],
        ["/main/store", "Catalogue – Tavrix", "Catalog – Tavrix"],
        ["/main/profile", "Profil – Tavrix", "Profile – Tavrix"],
      ]) {
        await goTo(location);
        await waitFor(`the title of ${location}`, async () => (await title()) === fr);
        await setLocale(driver(), "en");
        await waitFor(`the English title of ${location}`, async () => (await title()) === en);
        await setLocale(driver(), "fr");
      }
    }));

  it("holds the focus in the maintenance overlay and hides the page behind it while it stands", () =>
    explained(app, async () => {
      await goTo("/main/home");
      await present("main h1, [data-feed-card]", "the home page");
      const check = () =>
        script(`const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
          return pinia._s.get('maintenanceMode').checkMaintenance().then(() => true);`);
      service.setMaintenance(true, "Retour vers 14 h.");
      await check();
      await present("[role=\"alertdialog\"]", "the maintenance overlay");
      await waitFor("the focus in the overlay", async () => (await focusOf(driver())) === "dialog:div");
      for (let i = 0; i < 4; i += 1) {
        await driver().actions().sendKeys(Key.TAB).perform();
        assert.equal(await focusOf(driver()), "dialog:div", `Tab ${i + 1} left the overlay`);
      }
      // The page behind is out of the keyboard's and the reader's reach.
      assert.equal(
        await script(`return [...document.querySelectorAll('a[href], button')]
          .filter((e) => !e.closest('[role=\"alertdialog\"]'))
          .every((e) => e.closest('[inert]') !== null)`),
        true,
      );
      await keep("maintenance-overlay-fr");
      service.setMaintenance(false);
      await check();
      await waitFor("the overlay gone", async () => (await driver().findElements({ css: "[role=\"alertdialog\"]" })).length === 0);
      assert.equal(await script("return document.querySelectorAll('[inert]').length"), 0);
      assert.notEqual(await focusOf(driver()), "body");
    }));

  it("replays the tour from Settings with the keyboard alone, Return going on from its first step", () =>
    explained(app, async () => {
      await goTo({ name: "main-settings", query: { tab: "general" } }, "/main/settings?tab=general");
      await present('[data-action="replay-tour"]', "the replay button");
      await script(`document.querySelector('[data-action="replay-tour"]').focus()`);
      await press(Key.ENTER);
      const overlay = '[data-part="tour-overlay"]';
      const step = () =>
        script("return document.querySelector(arguments[0])?.dataset.step ?? null", overlay);
      await waitFor("the tour's first step", async () => (await step()) === "home", { timeoutMs: 20_000 });
      await waitFor("the focus on Next", async () => (await focus()) === "dialog:tour-next");
      await press(Key.ENTER);
      await waitFor("the tour's second step", async () => ![null, "home"].includes(await step()));
      assert.equal(await focus(), "dialog:tour-next");
      await press(Key.ESCAPE);
      await waitFor("the tour closed", async () => (await step()) === null);
      // The focus goes back to where it was when the tour began, with its ring.
      await waitFor("the focus back on the page", async () => (await focus()).startsWith("page:"));
      assert.equal(await script("return document.activeElement.matches('[data-focus-ring], :focus-visible')"), true);
      await keep("tour-escaped-focus-fr");
    }));

  it("gives the focus back to the control it was on when the tour ends on Finish", () =>
    explained(app, async () => {
      await goTo("/main/home");
      await present('[data-action="settings"]', "the settings button");
      await script(`document.querySelector('[data-action="settings"]').focus()`);
      await script(`document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('appTour').startTour({ force: true })`);
      const step = () =>
        script("return document.querySelector('[data-part=\"tour-overlay\"]')?.dataset.step ?? null");
      await waitFor("the tour's first step", async () => (await step()) === "home", { timeoutMs: 20_000 });
      await waitFor("the last step", async () => {
        if ((await step()) !== "finish") await press(Key.ENTER);
        return (await step()) === "finish";
      }, { timeoutMs: 20_000, intervalMs: 200 });
      await waitFor("the focus on Finish", async () => (await focus()) === "dialog:tour-next");
      await press(Key.ENTER);
      await waitFor("the tour closed", async () => (await step()) === null);
      await waitFor("the focus back on the settings button", async () => (await focus()) === "page:settings");
      assert.equal(await script("return document.activeElement.matches('[data-focus-ring], :focus-visible')"), true);
      await keep("tour-finished-focus-fr");
    }));

  it("takes the shell out of reach behind Settings opened with Enter, and gives the focus back to its button on Escape", () =>
    explained(app, async () => {
      await goTo("/main/home");
      await present('[data-action="settings"]', "the settings button");
      await script(`document.querySelector('[data-action="settings"]').focus()`);
      await press(Key.ENTER);
      await present('[data-part="settings"]', "the settings");
      // Where the focus is: a control of the settings (its tab or action), or of the shell behind.
      const where = () =>
        script(`const e = document.activeElement;
          const what = e?.dataset.tabButton ?? e?.dataset.action ?? e?.tagName.toLowerCase() ?? "none";
          return e?.closest('[data-part="settings"]') ? what : "shell:" + what;`);
      await waitFor("the focus on the current tab", async () => (await where()) === "general");
      const stops = [];
      for (let i = 0; i < 45; i += 1) {
        await press(Key.TAB);
        stops.push(await where());
      }
      assert.deepEqual(stops.filter((stop) => stop.startsWith("shell:")), []);
      assert.ok(stops.includes("close-settings"), `the Tab stops: ${stops.join(" ")}`);
      // The shell behind is inert, so out of the accessibility tree too.
      assert.equal(
        await script(`return [...document.querySelectorAll('[data-tour-id], [data-action="play"]')].every((e) => e.closest('[inert]') !== null)`),
        true,
      );
      await script(`document.querySelector('[data-action="close-settings"]').focus()`);
      await press(Key.ESCAPE);
      await waitFor("the settings closed", async () =>
        (await driver().findElements({ css: '[data-part="settings"]' })).length === 0,
      );
      await waitFor("the focus back on the settings button", async () => (await focus()) === "page:settings");
      assert.equal(await script("return document.querySelectorAll('[inert]').length"), 0);
    }));

  it("leaves no critical or serious violation, and no break in the landmarks and headings, on the other desktop pages", () =>
    explained(app, async () => {
      for (const [name, location, css] of [
        ["library", "/main/library", '[data-part="library"], main h1'],
        ["store", "/main/store", "[data-table-card]"],
        ["table", "/main/table/afm", "main h1"],
        ["competition", "/main/competition", "main h1"],
        ["advent", "/main/advent", "[data-page=\"advent\"] section, [data-no-calendar]"],
        ["profile", "/main/profile", "main h1"],
        ["play hub online", "/main/play?mode=online", "[data-public-matches]"],
      ]) {
        await goTo(location);
        await present(css, `the ${name} page`);
        await audit(name);
      }
      for (const tab of ["general", "account", "graphics", "controls", "framework", "about"]) {
        await goTo({ name: "main-settings", query: { tab } }, `/main/settings?tab=${tab}`);
        await present(`[data-part="settings"][data-tab="${tab}"]`, `the ${tab} tab`);
        await audit(`settings ${tab}`);
      }
      assert.deepEqual(found, []);
    }));
});
