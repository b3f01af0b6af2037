// What the console end-to-end runs share: the window manager, the page readers and the signed-in
// start with a laid-out VPX folder.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmod, copyFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { readBuildSettings, waitFor } from "../harness.mjs";
import { layOutVpx, pathname, restartAttached, screenshots, startService, vpxFolderSettings } from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";

const data = (body) => ({ body: { data: body } });

// The fake web API with one table of the catalogue and its art; `more` adds routes that read
// the table and its pictures' addresses.
export async function startOneTableService(more = () => ({})) {
  const settings = await readBuildSettings();
  const media = (name) => `${settings.webApiHost}/media/${name}`;
  const table = {
    id: 1,
    code: "afm",
    name: "Attack from Mars",
    brand: { name: "Bally" },
    releaseYear: 1995,
    createdAt: "2026-10-01T10:00:00Z",
    hero: media("hero.png"),
    banner: media("banner.png"),
    poster: media("poster.png"),
    cover: null,
    logo: null,
    description: "Une table.",
  };
  const png = { bytes: gradientPng(320, 180), headers: { "Content-Type": "image/png" } };
  const service = await startService({
    routes: {
      "GET /api/v1/games/with-release": data([table]),
      "GET /api/v1/games/recent": data([table]),
      "GET /media/hero.png": png,
      "GET /media/banner.png": png,
      "GET /media/poster.png": png,
      ...more(table, media),
    },
  });
  return { service, table, media };
}

// Openbox on the program's display: full screen and focus behave as on a desktop.
export const startWindowManager = (app) => spawn("openbox", ["--sm-disable"], { env: app.env, stdio: "ignore" });

// Stops what a console run started, the latest first.
export async function stopConsoleRun({ pads, session, app, windowManager, service, game }) {
  pads?.close();
  await session?.stop();
  await app?.stop();
  if (windowManager?.exitCode === null) windowManager.kill("SIGTERM");
  await service?.close();
  await game?.close();
}

// The points of the console dialog's title (its corners and middle) that something else covers.
export const dialogTitleCovered = (driver) =>
  driver.executeScript(
    `const title = document.querySelector('[data-dialog="console-message"] [data-dialog-title]');
     const box = title.getBoundingClientRect();
     const points = [[box.left + 2, box.top + 2], [box.right - 2, box.top + 2], [box.left + 2, box.bottom - 2],
       [box.right - 2, box.bottom - 2], [(box.left + box.right) / 2, (box.top + box.bottom) / 2]];
     return points.filter(([x, y]) => !document.elementFromPoint(x, y)?.closest('[data-dialog="console-message"]'))
       .map(([x, y]) => Math.round(x) + "," + Math.round(y));`,
  );

export const fillsScreen = (driver) =>
  waitFor("the window to fill the screen", async () => {
    const [w, h] = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
    return w === 1920 && h === 1080;
  });

// A short press of the first pad's button: pressed and released at once in the program, so that
// a held direction's repeat never takes it for a hold, whatever the load.
export async function tapPad(pads, button) {
  await pads.tap("p1", button);
}

// A tap that waits for the page to get the release; seen records the page's pad events.
export function releasedTaps(pads, seen) {
  let taps = 0;
  return async function tap(button) {
    taps += 1;
    const released = async () =>
      (await seen().events()).filter((e) => e.kind === "button_released" && e.button === button).length;
    const before = await released();
    await tapPad(pads(), button);
    await waitFor(`the page to get ${button} released (tap ${taps})`, async () => (await released()) > before);
  };
}

// Readers and actions on the page of the current session (driver() gives it).
export function consolePage(driver) {
  // Runs body with one of the page's stores as store (null when it was not made yet).
  const inStore = (id, body, ...args) =>
    driver().executeScript(
      `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
       const store = pinia._s.get(arguments[0]);
       if (!store) return null;
       ${body}`,
      id,
      ...args,
    );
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
  const atPath = (wanted, timeoutMs = 30_000) =>
    waitFor(`the page ${wanted}`, async () => (await pathname(driver())) === wanted, { timeoutMs });

  const present = (css) => driver().findElements({ css }).then((found) => found.length > 0);
  const shows = (css, what) => waitFor(what, () => present(css));
  const gone = (css, what) => waitFor(what, async () => !(await present(css)));

  const text = (css) =>
    driver().executeScript("const el = document.querySelector(arguments[0]); return el ? el.textContent.trim() : null;", css);
  // Waits for the element's text; the last one read goes in the message.
  const textIs = (css, wanted) => {
    let last = null;
    return waitFor(`${css} to read "${wanted}"`, async () => {
      last = await text(css);
      return last === wanted;
    }).catch((error) => {
      error.message += ` (last: ${JSON.stringify(last)})`;
      throw error;
    });
  };

  const hints = () =>
    driver().executeScript(
      "return [...document.querySelectorAll('[data-hint-bar] [data-hint]')].map((h) => [h.dataset.hint, h.textContent.trim()])",
    );
  // The hints once those fading out have gone.
  async function hintsAre(wanted) {
    let shown = [];
    try {
      await waitFor("the hints", async () => {
        shown = await hints();
        return JSON.stringify(shown) === JSON.stringify(wanted);
      });
    } catch {
      assert.deepEqual(shown, wanted);
    }
  }

  // Once no enter or leave transition runs: a screenshot then shows the settled page.
  const settled = () =>
    waitFor("the transitions to end", () =>
      driver().executeScript(
        `return document.querySelector('[class*="-enter-active"], [class*="-leave-active"]') === null &&
           document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== 'running')`,
      ),
    );
  const shots = async (name) => {
    await settled();
    await screenshots(driver(), name);
  };

  // Console mode switched on from the desktop, once its shell has played its intro.
  const switchOn = async () => {
    assert.equal(await storeCall("consoleMode", "setActive", true), true);
    await atPath("/console/home");
    await waitFor("the shell after its intro", () => present(".c-shell.c-shell--enter"), { timeoutMs: 30_000 });
    await gone("[data-boot-intro]", "the intro to end");
  };

  // Page changes held until the test ends them, so that a press lands while one runs.
  const holdPageChanges = () =>
    driver().executeScript(
      `if (!document.getElementById('e2e-held-page-changes')) {
         const style = document.createElement('style');
         style.id = 'e2e-held-page-changes';
         style.textContent = '.c-shell__page > * { transition-duration: 3600s !important; }';
         document.head.append(style);
       }
       return true;`,
    );
  // The page change running: its phase ("leave" or "enter") and the page's view, or null.
  const pageChange = () =>
    driver().executeScript(
      `const el = document.querySelector('.c-shell__page > [class*="-leave-active"], .c-shell__page > [class*="-enter-active"]');
       return el ? { phase: /-leave-active/.test(el.className) ? 'leave' : 'enter', view: el.dataset.view ?? null } : null;`,
    );
  // Ends the step of the page change running: its transitions finish, and a step with nothing
  // left to animate (the values already there) gets the transitionend it would otherwise wait for.
  const endPageStep = () =>
    driver().executeScript(
      `for (const el of document.querySelectorAll('.c-shell__page > [class*="-enter-active"], .c-shell__page > [class*="-leave-active"]')) {
         const running = el.getAnimations();
         for (const a of running) a.finish();
         if (running.length === 0) {
           for (const propertyName of ['opacity', 'transform']) {
             el.dispatchEvent(new TransitionEvent('transitionend', { propertyName, bubbles: true }));
           }
         }
       }
       return true;`,
    );
  // Ends the held steps until the page change is at the phase wanted (null: none runs). Each
  // step has its own bound, counted from the end of the step before: a loaded machine takes
  // longer over the whole change, never over one step.
  async function pageChangeAt(phase, view = null) {
    let now = null;
    const at = (change) => (phase === null ? change === null : change?.phase === phase && change.view === view);
    const key = (change) => JSON.stringify(change);
    await (async () => {
      for (;;) {
        const from = key((now = await pageChange()));
        if (at(now)) return;
        await waitFor(`the page change at ${phase ?? "its end"}`, async () => {
          now = await pageChange();
          if (at(now) || key(now) !== from) return true;
          await endPageStep();
          return false;
        });
      }
    })().catch(async (error) => {
      const pages = await driver().executeScript(
        `return [...document.querySelectorAll('.c-shell__page > *')].map((el) => [el.className, el.dataset.view, getComputedStyle(el).transitionDuration, getComputedStyle(el).opacity, el.getAnimations().map((a) => a.playState + ':' + a.transitionProperty)]);`,
      );
      error.message += ` (last seen: ${JSON.stringify(now)}; pages: ${JSON.stringify(pages)})`;
      throw error;
    });
  }
  // Lets the page changes run at their own pace again, once the held one has ended.
  async function releasePageChanges() {
    await driver().executeScript("document.getElementById('e2e-held-page-changes')?.remove(); return true;");
    await pageChangeAt(null);
  }

  // Keys pressed and released on the physical keyboard.
  const type = (keys) => driver().actions({ async: true }).sendKeys(keys).perform();

  return {
    inStore,
    storeCall,
    atPath,
    present,
    shows,
    gone,
    text,
    textIs,
    hints,
    hintsAre,
    settled,
    shots,
    switchOn,
    type,
    holdPageChanges,
    pageChangeAt,
    releasePageChanges,
  };
}

// Reads the page with read() until test() holds on what it read, and gives that; the last
// reading goes in the message of a failure.
export async function readUntil(read, what, test) {
  let last = null;
  try {
    return await waitFor(what, async () => {
      last = await read();
      return last !== null && test(last) ? last : undefined;
    }, { timeoutMs: 30_000 });
  } catch (error) {
    error.message += ` (last seen: ${JSON.stringify(last)})`;
    throw error;
  }
}

// A VPX folder laid out under the program's base folder, as the boot expects it.
export async function vpxFolder(app) {
  const folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
  await layOutVpx(folder);
  await writeFile(path.join(folder, "version.txt"), "4");
  return folder;
}

// Restarts the program from the set-up page signed in with the VPX folder and extra settings,
// and follows it to the home page connected to the game server.
export async function restartSignedIn(app, service, page, folder, extra = {}) {
  await page.atPath("/setup");
  const session = await restartAttached(
    app,
    {
      isFirstRun: false,
      apiKey: service.issueApiKey("e2e-host"),
      hasCompletedAppTour: true,
      vpx_is_standalone: true,
      ...vpxFolderSettings(folder),
      ...extra,
    },
    { device_id: "e2e-host" },
  );
  const next = consolePage(() => session.driver);
  await next.atPath("/main/home", 45_000);
  await waitFor("the game-server connection", () => next.inStore("nakamaState", "return store.isConnected === true;"), {
    timeoutMs: 30_000,
  });
  return session;
}

// The boot read VPX's version from the PE file; the game then runs the fake program.
export async function useFakeVpx(app, folder) {
  const exe = path.join(folder, "VPinballX64.exe");
  await copyFile(path.join(path.dirname(app.program), "..", "tests", "fakes", "fake_vpx", "fake_vpx"), exe);
  await chmod(exe, 0o755);
}
