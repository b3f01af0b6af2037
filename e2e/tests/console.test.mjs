// The console interface in the real program, under a window manager (openbox) so that the
// window's fullscreen and decorations are real: console mode switched on from its store, the
// console boot screen, and the console home with its hints, moved through by keys.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, run, startApp, waitFor } from "../harness.mjs";
import {
  attachAfterRestart,
  buildFrameworkPackage,
  layOutVpx,
  pathname,
  screenshots,
  seedAndRestart,
  startService,
} from "./boot-support.mjs";

describe("console mode", () => {
  let service;
  let app;
  let session;
  let folder;
  let apiKey;
  let windowManager;

  const driver = () => session?.driver ?? app.driver;

  const atPath = (wanted, timeoutMs = 30_000) =>
    waitFor(`the page ${wanted}`, async () => (await pathname(driver())) === wanted, { timeoutMs });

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

  // Runs a store action of the page and waits for its promise.
  const storeCall = (store, action, ...args) =>
    driver().executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [store, action, args] = [arguments[0], arguments[1], arguments[2]];
       const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
       Promise.resolve(pinia._s.get(store)[action](...args)).then(() => done(true), (e) => done(String(e)));`,
      store,
      action,
      args,
    );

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

  const focusedSection = () =>
    driver().executeScript(
      "const el = document.querySelector('[data-focused=\"true\"]'); return el ? el.dataset.section : null;",
    );

  const hintTexts = () =>
    driver().executeScript(
      "return [...document.querySelectorAll('[data-hint]')].map((h) => [h.dataset.hint, h.textContent.trim(), [...h.querySelectorAll('img')].map((i) => i.alt)])",
    );

  before(async () => {
    service = await startService({
      framework: {
        version: 4,
        vpinmameVersion: "3.6.0",
        zentoloVersion: null,
        bytes: await buildFrameworkPackage("/dev/null"),
      },
    });
    app = await startApp();
    windowManager = spawn("openbox", ["--sm-disable"], { env: app.env, stdio: "ignore" });
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    apiKey = service.issueApiKey("e2e-host");
    await atPath("/setup");
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    if (windowManager?.exitCode === null) windowManager.kill("SIGTERM");
    await service?.close();
  });

  it("goes fullscreen without decorations when switched on from its store, and back", () =>
    explained(app, async () => {
      await restartWith(registered(), { device_id: "e2e-host" });
      await atPath("/main/home");
      assert.equal(await windowCall("is_decorated"), false);

      assert.equal(await storeCall("consoleMode", "setActive", true), true);
      await atPath("/console/home");
      await waitFor("the window to fill the screen", async () => {
        const [w, h, sw, sh] = await innerSize();
        return w === sw && h === sh;
      });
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

  it("shows the console home with its hints, moved through with the keyboard", () =>
    explained(app, async () => {
      assert.equal(await storeCall("consoleMode", "setActive", true), true);
      await atPath("/console/home");
      // Switched on from the desktop, the shell's intro holds input until it ends.
      await waitFor("the intro to end", async () =>
        driver().executeScript("return document.querySelector('.c-shell--enter') !== null && document.querySelector('[data-boot-intro]') === null"),
      );
      await waitFor("the first section focused", async () => (await focusedSection()) === "library");
      await press("\uE014"); // ArrowRight
      await waitFor("the next section focused", async () => (await focusedSection()) === "store");
      await press("\uE012"); // ArrowLeft
      await waitFor("back on the first section", async () => (await focusedSection()) === "library");
      assert.deepEqual(await hintTexts(), [
        ["menu", "Menu", ["Start"]],
        ["y", "Quitter le mode console", ["Y"]],
        ["confirm", "Ouvrir", ["A"]],
        ["back", "Retour", ["B"]],
      ]);
      await waitFor("the window to fill the screen", async () => {
        const [w, h, sw, sh] = await innerSize();
        return w === sw && h === sh;
      });
      await screenshots(driver(), "console-home-1920-no-pad");

      // Enter opens the focused section. Escape on a top-level page stays there; coming back
      // to the home page puts the focus on the section left from.
      await press("\uE014");
      await waitFor("the store focused", async () => (await focusedSection()) === "store");
      await press("\uE007"); // Enter
      await atPath("/console/store");
      await press("\uE00C"); // Escape
      await atPath("/console/store");
      await driver().executeScript("history.back()");
      await atPath("/console/home");
      await waitFor("the store focused again", async () => (await focusedSection()) === "store");

      assert.equal(await storeCall("consoleMode", "setDisplayMode", "windowed"), true);
      await waitFor("the 1366 x 768 window", async () => {
        const [w, h] = await innerSize();
        return w === 1366 && h === 768;
      });
      await screenshots(driver(), "console-home-1366-no-pad");
      assert.equal(await storeCall("consoleMode", "setDisplayMode", "fullscreen"), true);
    }));

  it("starts on the console boot screen, fullscreen, when console mode was left on", () =>
    explained(app, async () => {
      service.setHealthy("hang");
      await restartWith(registered({ consoleMode: true, consoleDisplayMode: "fullscreen" }));
      await waitFor("the console boot screen", async () =>
        driver().executeScript(
          "const view = document.querySelector('[data-view=\"BootView\"]'); return view ? view.dataset.bootState : null;",
        ).then((state) => state === "console"),
      );
      await waitFor("the window to fill the screen", async () => {
        const [w, h, sw, sh] = await innerSize();
        return w === sw && h === sh;
      });
      await screenshots(driver(), "console-boot-1920");
      service.setHealthy(true);
    }));
});

