// The console interface in the real program, under a window manager (openbox) so that the
// window's fullscreen and decorations are real: console mode switched on from its store, the
// console boot screen, and the console home with its hints, moved through by keys and by
// virtual pads, whose family the hints draw.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, run, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import {
  attachAfterRestart,
  buildFrameworkPackage,
  screenshots,
  seedAndRestart,
  startService,
} from "./boot-support.mjs";
import {
  consolePage,
  dialogTitleCovered,
  startWindowManager,
  stopConsoleRun,
  tapPad,
  vpxFolder,
} from "./console-support.mjs";

describe("console mode", () => {
  let service;
  let app;
  let session;
  let folder;
  let apiKey;
  let windowManager;
  let pads;
  // Answers the held request of the solo play settings.
  let answerPlaySettings;

  const driver = () => session?.driver ?? app.driver;

  async function restartWith(settings, storage) {
    await seedAndRestart(driver(), settings, storage);
    await session?.stop();
    await app.endSession().catch(() => undefined);
    session = await attachAfterRestart(app);
  }

  const registered = (extra = {}) => ({
    isFirstRun: false,
    apiKey,
    vpx_is_standalone: true,
    vpx_base_dir: path.join(folder, "VPinballX64.exe"),
    vpx_tables_dir: path.join(folder, "Tables"),
    vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
    vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
    ...extra,
  });

  const { storeCall, atPath, present, shows, gone, settled } = consolePage(driver);

  const windowCall = (op) =>
    driver().executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__TAVRIX__.invoke('plugin:window|' + arguments[0], {}).then(done, (e) => done('error: ' + e));`,
      op,
    );

  const innerSize = () =>
    driver().executeScript("return [window.innerWidth, window.innerHeight, screen.width, screen.height]");

  // The window manager's view of the window: its _NET_WM_STATE atoms.
  async function wmState() {
    const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Tavrix$"], {
      env: app.env,
    });
    const ids = found.stdout.trim().split("\n").filter(Boolean);
    const states = [];
    for (const id of ids) {
      const prop = await run("xprop", ["-id", id, "_NET_WM_STATE"], { env: app.env });
      states.push(prop.stdout);
    }
    return states.join("\n");
  }

  // One key pressed and released, as a user types it.
  const press = (key) => driver().actions({ async: true }).sendKeys(key).perform();

  // The home page's focused capsule, store tile or feed pill.
  const focusedItem = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       if (el.dataset.homeStore !== undefined) return 'store-tile';
       return el.dataset.capsule ?? el.dataset.pill ?? null;`,
    );
  const pills = ["news", "friends", "tournaments", "recommended"];

  // Puts tables in the installation record, as an install does.
  const install = async (code, name) =>
    assert.equal(
      await storeCall("appState", "addTableToInstallationManifest", {
        code,
        name,
        brand: "Bally",
        year: "1995",
        version: "1.0.0",
        image: "",
        tableAuthor: null,
        dmd: null,
        hasNvram: false,
        files: [],
      }),
      true,
    );

  const hintTexts = () =>
    driver().executeScript(
      "return [...document.querySelectorAll('[data-hint]')].map((h) => [h.dataset.hint, h.textContent.trim(), [...h.querySelectorAll('img')].map((i) => i.alt)])",
    );

  // Runs body with one of the page's stores as store (null when it was not made yet).
  const inStore = (id, body, ...args) =>
    driver().executeScript(
      `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
       const store = pinia._s.get(arguments[0]) ?? null;
       ${body}`,
      id,
      ...args,
    );

  // Whether the console input holds a repeat for this input id.
  const held = (id) => inStore("consoleInput", "return store.isHeld(arguments[1]);", id);
  const accepted = () => inStore("consoleInput", "return store.isAccepted();");
  const connectedPads = () =>
    inStore("connectedGamepads", "return store.gamepads.map((pad) => pad.uuid);");

  // Attaches a pad and waits for the page to know it.
  async function attachPad(id, kind) {
    pads ??= await connectVirtualPads(app);
    const { guid } = await pads.attach(id, kind);
    await waitFor(`the pad ${id} in the page`, async () => (await connectedPads()).includes(guid));
    return guid;
  }

  async function detachPad(id, guid) {
    await pads.detach(id);
    await waitFor(`the pad ${id} gone from the page`, async () => !(await connectedPads()).includes(guid));
  }

  const consoleBootScreen = () =>
    waitFor("the console boot screen", async () =>
      driver()
        .executeScript(
          "const view = document.querySelector('[data-view=\"BootView\"]'); return view ? view.dataset.bootState : null;",
        )
        .then((state) => state === "console"),
    );

  const windowed1366 = () =>
    waitFor("the 1366 x 768 window", async () => {
      const [w, h] = await innerSize();
      return w === 1366 && h === 768;
    });

  const fillsScreen = () =>
    waitFor("the window to fill the screen", async () => {
      const [w, h, sw, sh] = await innerSize();
      return w === sw && h === sh;
    });

  before(async () => {
    service = await startService({
      framework: {
        version: 4,
        vpinmameVersion: "3.6.0",
        zentoloVersion: null,
        bytes: await buildFrameworkPackage("/dev/null"),
      },
      // Held until the test answers, so that a solo game stays starting meanwhile.
      routes: {
        "GET /api/v1/games/afm/solo-play-settings": () =>
          new Promise((resolve) => {
            answerPlaySettings = resolve;
          }),
      },
    });
    app = await startApp();
    windowManager = startWindowManager(app);
    folder = await vpxFolder(app);
    apiKey = service.issueApiKey("e2e-host");
    await atPath("/setup");
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  it("goes fullscreen without decorations when switched on from its store, and back", () =>
    explained(app, async () => {
      await restartWith(registered(), { device_id: "e2e-host" });
      await atPath("/main/home");
      assert.equal(await windowCall("is_decorated"), false);

      assert.equal(await storeCall("consoleMode", "setActive", true), true);
      await atPath("/console/home");
      await fillsScreen();
      assert.match(await wmState(), /_NET_WM_STATE_FULLSCREEN/);
      assert.equal(await windowCall("is_decorated"), false);
      const classes = await driver().executeScript(
        "return [document.documentElement.classList.contains('console-mode'), document.body.classList.contains('console-mode'), document.documentElement.style.colorScheme]",
      );
      assert.deepEqual(classes, [true, true, "dark"]);

      // Windowed console mode: a normal decorated window.
      assert.equal(await storeCall("consoleMode", "setDisplayMode", "windowed"), true);
      await waitFor("the window to leave fullscreen", async () => !/FULLSCREEN/.test(await wmState()));
      assert.equal(await windowCall("is_decorated"), true);

      assert.equal(await storeCall("consoleMode", "setDisplayMode", "fullscreen"), true);
      await waitFor("fullscreen again", async () => /FULLSCREEN/.test(await wmState()));

      // Off again: the desktop twin, frameless and not fullscreen.
      assert.equal(await storeCall("consoleMode", "setActive", false), true);
      await atPath("/main/home");
      await waitFor("the desktop window", async () => !/FULLSCREEN/.test(await wmState()));
      assert.equal(await windowCall("is_decorated"), false);
    }));

  it("shows the suspension banner at the top centre while set-up runs, and resumes after it", () =>
    explained(app, async () => {
      const goTo = (where) =>
        driver().executeScript(
          "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0]);",
          where,
        );
      assert.equal(await storeCall("consoleMode", "setActive", true), true);
      await atPath("/console/home");
      await goTo("/setup");
      await atPath("/setup");
      const banner = () =>
        driver().executeScript(
          `const el = [...document.querySelectorAll('[role="status"]')].find((s) => s.textContent.includes(arguments[0]));
           if (!el) return null;
           const r = el.getBoundingClientRect();
           return { text: el.textContent.trim(), top: r.top, centre: r.left + r.width / 2, width: innerWidth, height: innerHeight };`,
          "reprendra",
        );
      let shown = null;
      await waitFor("the suspension banner", async () => (shown = await banner()) !== null);
      assert.equal(shown.text, "Le mode console reprendra une fois cette étape terminée.");
      assert.ok(Math.abs(shown.centre - shown.width / 2) <= 2, `centred: ${JSON.stringify(shown)}`);
      assert.ok(shown.top < shown.height * 0.15, `at the top: ${JSON.stringify(shown)}`);

      await goTo("/main/home");
      await atPath("/console/home");
      assert.equal(await banner(), null);
      assert.equal(await storeCall("consoleMode", "setActive", false), true);
      await atPath("/main/home");
    }));

  it("shows the console home with its hints, moved through with the keyboard", () =>
    explained(app, async () => {
      assert.equal(await storeCall("consoleMode", "setActive", true), true);
      await atPath("/console/home");
      // Switched on from the desktop, the shell's intro holds input until it ends.
      await waitFor("the intro to end", async () =>
        driver().executeScript("return document.querySelector('.c-shell--enter') !== null && document.querySelector('[data-boot-intro]') === null"),
      );
      // No table installed: the rail holds the store tile, the feed's pills lie below it.
      await waitFor("the store tile focused", async () => (await focusedItem()) === "store-tile");
      await press("\uE015"); // ArrowDown
      const pill = await waitFor("a feed pill focused", async () => {
        const now = await focusedItem();
        return pills.includes(now) ? now : undefined;
      });
      await press("\uE013"); // ArrowUp
      await waitFor("back on the store tile", async () => (await focusedItem()) === "store-tile");
      assert.deepEqual(await hintTexts(), [
        ["menu", "Menu", ["Start"]],
        ["tabPrev", "Sections", ["LB", "RB"]],
        ["confirm", "Sélectionner", ["A"]],
        ["back", "Retour", ["B"]],
      ]);
      await fillsScreen();
      await screenshots(driver(), "console-home-1920-no-pad");

      // Enter opens the store. Escape on a top-level page stays there; coming back to the
      // home page puts the focus on the rail again, not on the pill visited before.
      await press("\uE015");
      await waitFor("the pill again", async () => (await focusedItem()) === pill);
      await press("\uE013");
      await waitFor("the store tile again", async () => (await focusedItem()) === "store-tile");
      await press("\uE007"); // Enter
      await atPath("/console/store");
      await press("\uE00C"); // Escape
      await atPath("/console/store");
      await driver().executeScript("history.back()");
      await atPath("/console/home");
      await waitFor("the store tile focused again", async () => (await focusedItem()) === "store-tile");

      assert.equal(await storeCall("consoleMode", "setDisplayMode", "windowed"), true);
      await windowed1366();
      await screenshots(driver(), "console-home-1366-no-pad");
      assert.equal(await storeCall("consoleMode", "setDisplayMode", "fullscreen"), true);
    }));

  it("moves the focus by a pad's directions, repeating a held one until the pad lets go or goes", () =>
    explained(app, async () => {
      await atPath("/console/home");
      const guid = await attachPad("p1", "xbox");
      // Three tables before the store tile: a rail to walk along.
      await install("bk", "Black Knight");
      await install("mm", "Medieval Madness");
      await install("tz", "Twilight Zone");
      const rail = ["bk", "mm", "tz", "store-tile"];
      await waitFor("the focus on the home rail", async () => rail.includes(await focusedItem()));
      // Left held from anywhere on the rail walks to its first table and stays there.
      await pads.press("p1", "DPadLeft");
      await waitFor("the first table focused", async () => (await focusedItem()) === "bk");
      await pads.release("p1", "DPadLeft");
      await waitFor("the left press let go", async () => !(await held(`p:${guid}:DPadLeft`)));

      // One press held: the repeat walks to the store tile at the end; the release ends it.
      await pads.press("p1", "DPadRight");
      await waitFor("the held right repeating", async () => (await held(`p:${guid}:DPadRight`)) === true);
      await waitFor("the end of the rail reached by the repeat", async () => (await focusedItem()) === "store-tile");
      await pads.release("p1", "DPadRight");
      await waitFor("the repeat ended", async () => !(await held(`p:${guid}:DPadRight`)));
      assert.equal(await focusedItem(), "store-tile");

      // A pad that goes while it holds a direction leaves no repeat behind.
      await pads.press("p1", "DPadLeft");
      await waitFor("the held left moving", async () => (await focusedItem()) !== "store-tile");
      assert.equal(await held(`p:${guid}:DPadLeft`), true);
      await detachPad("p1", guid);
      await waitFor("the repeat ended with the pad", async () => !(await held(`p:${guid}:DPadLeft`)));

      // The keyboard still moves the focus one step at a time.
      const left = await focusedItem();
      await press(left === "store-tile" ? "\uE012" : "\uE014"); // ArrowLeft or ArrowRight
      await waitFor("one step", async () => (await focusedItem()) !== left);
    }));

  it("draws the hints in the family of the first pad: Xbox, then PlayStation", () =>
    explained(app, async () => {
      await atPath("/console/home");
      await fillsScreen();
      // On the store tile the hints hold no table action.
      for (let i = 0; i < 4 && (await focusedItem()) !== "store-tile"; i += 1) await press("\uE014");
      await waitFor("the store tile focused", async () => (await focusedItem()) === "store-tile");
      // The table's hints fade out.
      await waitFor("no table hint left", async () =>
        (await hintTexts()).every(([action]) => !["x", "y"].includes(action)),
      );
      const xbox = await attachPad("xb", "xbox");
      await waitFor("Xbox hints", async () =>
        (await driver().findElements({ css: '[data-hint] [data-shell="xbox"] img[data-input]' })).length > 0,
      );
      assert.deepEqual(await hintTexts(), [
        ["menu", "Menu", ["Start"]],
        ["tabPrev", "Sections", ["LB", "RB"]],
        ["confirm", "Sélectionner", ["A"]],
        ["back", "Retour", ["B"]],
      ]);
      await screenshots(driver(), "console-home-1920-xbox-pad");
      await detachPad("xb", xbox);

      const playstation = await attachPad("ps", "playstation");
      await waitFor("PlayStation hints", async () =>
        (await driver().findElements({ css: '[data-hint] [data-shell="playstation"]' })).length === 4,
      );
      assert.deepEqual(await hintTexts(), [
        ["menu", "Menu", ["Options"]],
        ["tabPrev", "Sections", ["L1", "R1"]],
        ["confirm", "Sélectionner", ["✕"]],
        ["back", "Retour", ["○"]],
      ]);
      await screenshots(driver(), "console-home-1920-playstation-pad");
      await detachPad("ps", playstation);
    }));

  it("takes no pad input while a solo game starts, and takes it again once it is over", () =>
    explained(app, async () => {
      await atPath("/console/home");
      const guid = await attachPad("p2", "xbox");
      const seen = await recordGamepadEvents(driver());
      const solo = () =>
        inStore("soloPlay", "return store ? store.isSessionStarting || store.isInPlay : false;");
      await install("afm", "Attack From Mars");
      await waitFor("a focused item", async () => (await focusedItem()) !== null);
      assert.equal(await accepted(), true);

      // As the table page's play does; the store's promise ends with the start.
      await inStore("soloPlay", "store.startGame('afm').catch(() => undefined); return null;");
      await waitFor("the solo game starting", solo);
      await waitFor("the play settings asked for", async () => answerPlaySettings !== undefined);
      assert.equal(await accepted(), false);
      const before = await focusedItem();
      await pads.press("p2", "DPadRight");
      await pads.release("p2", "DPadRight");
      // The page's listeners get each event in one pass: once the release is seen, the press was handled.
      await seen.waitFor("the right press", (e) => e.kind === "button_pressed" && e.button === "DPadRight");
      await seen.waitFor("the right release", (e) => e.kind === "button_released" && e.button === "DPadRight");
      assert.equal(await focusedItem(), before);
      assert.equal(await held(`p:${guid}:DPadRight`), false);
      await screenshots(driver(), "console-solo-starting-1920");

      // No settings for the table: the start ends after its error, and the console listens again.
      // In console mode the error is a console dialog, answered with the pad.
      answerPlaySettings({ status: 404, body: { error: { message: "no settings" } } });
      const errorDialogTitle = () =>
        driver().executeScript(
          "return document.querySelector('[data-console-dialog] [data-dialog-title]')?.textContent.trim() ?? null;",
        );
      await waitFor("the console error dialog", async () => (await errorDialogTitle()) === "Erreur");
      await waitFor("the solo start over", async () => !(await solo()), { timeoutMs: 30_000 });
      await waitFor("console input taken again", accepted);
      await pads.press("p2", "South");
      await pads.release("p2", "South");
      await waitFor("the error dialog answered", async () => (await errorDialogTitle()) === null);
      await detachPad("p2", guid);
    }));

  it("starts on the console boot screen, fullscreen, when console mode was left on", () =>
    explained(app, async () => {
      service.setHealthy("hang");
      await restartWith(registered({ consoleMode: true, consoleDisplayMode: "fullscreen" }));
      await consoleBootScreen();
      // The boot screen took the intro: it plays the word mark's animation.
      assert.equal(
        await driver().executeScript(
          "return document.querySelector('[data-view=\"BootView\"] [data-boot-logo]')?.dataset.animate ?? null",
        ),
        "true",
      );
      await fillsScreen();
      await screenshots(driver(), "console-boot-1920");
      service.setHealthy(true);
    }));

  it("starts on the console boot screen in a 1366 x 768 window when console mode was left windowed", () =>
    explained(app, async () => {
      service.setHealthy("hang");
      await restartWith(registered({ consoleMode: true, consoleDisplayMode: "windowed" }));
      await consoleBootScreen();
      await windowed1366();
      assert.equal(await windowCall("is_decorated"), true);
      await screenshots(driver(), "console-boot-1366");
      service.setHealthy(true);
    }));
  // Started in console mode, the console's dialogs mount before the shell and its menu drawer;
  // in a 1366 × 768 window the drawer reaches under the middle of the screen.
  it("draws the quit confirmation above the side menu after a start in a console window", () =>
    explained(app, async () => {
      await restartWith(registered({ consoleMode: true, consoleDisplayMode: "windowed" }));
      await atPath("/console/home", 60_000);
      await waitFor("the shell after its intro", () => present(".c-shell.c-shell--enter"), { timeoutMs: 30_000 });
      await gone("[data-boot-intro]", "the intro to end");
      pads?.close();
      pads = undefined;
      await attachPad("p1", "xbox");
      await tapPad(pads, "Start");
      await shows("[data-side-menu]", "the side menu");
      await waitFor("the quit entry focused", async () => {
        const focused = await driver().executeScript("return document.activeElement?.closest('[data-menu-entry]')?.dataset.menuEntry ?? null");
        if (focused === "quit") return true;
        await tapPad(pads, "DPadDown");
        return false;
      }, { intervalMs: 300 });
      await tapPad(pads, "South");
      await shows('[data-dialog="console-message"] [data-dialog-title]', "the quit confirmation");
      await settled();
      assert.deepEqual(await dialogTitleCovered(driver()), []);
      // Above the drawer by its own layer, not by where the page happens to hold it.
      const [menuLayer, dialogLayer] = await driver().executeScript(
        `const layer = (css) => Number(getComputedStyle(document.querySelector(css).closest('[data-console-modal]')).zIndex);
         return [layer('[data-side-menu]'), layer('[data-dialog="console-message"]')];`,
      );
      assert.ok(dialogLayer > menuLayer, `the dialog's layer ${dialogLayer} over the drawer's ${menuLayer}`);
      await screenshots(driver(), "console-quit-after-console-start-1366");
      await tapPad(pads, "East");
      await gone('[data-dialog="console-message"]', "the confirmation to close");
    }));
});

