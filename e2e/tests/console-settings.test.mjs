// The console settings in the real program, driven by an SDL virtual pad: reached from the side
// menu, a toggle and a selector changed with the pad, a graphics change kept on a declined
// discard and dropped on a confirmed one, and a pad binding captured with the pad itself while
// the captured press does not act on the page. Screenshots at 1920×1080, French and English.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import { pathname, readJson, setLocale, startService } from "./boot-support.mjs";
import { atPath, bootSignedIn } from "./settings-support.mjs";
import { consolePage, fillsScreen, releasedTaps, startWindowManager, stopConsoleRun } from "./console-support.mjs";

describe("console settings", () => {
  let service;
  let app;
  let session;
  let pads;
  let seen;
  let windowManager;

  const driver = () => session?.driver ?? app.driver;

  const onPage = consolePage(driver);
  const { inStore, storeCall, present, shows, gone, settled } = onPage;
  const released = async (button) =>
    (await seen.events()).filter((e) => e.kind === "button_released" && e.button === button).length;
  // A button pressed and released on the pad, once the page got the release.
  const tap = releasedTaps(() => pads, () => seen);

  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       return el ? (el.dataset.setting ?? el.dataset.action ?? el.dataset.menuEntry ?? el.dataset.pill ?? el.textContent.trim()) : null;`,
    );
  async function focusedIs(wanted) {
    let last = null;
    try {
      await waitFor(`the focus on ${wanted}`, async () => (last = await focused()) === wanted);
    } catch (error) {
      const open = await driver().executeScript(
        "return document.querySelector('[data-console-dialog]')?.textContent.trim() ?? null",
      );
      error.message += ` (focused: ${JSON.stringify(last)}, dialog: ${JSON.stringify(open)})`;
      throw error;
    }
  }
  // Moves one step at a time, each once the page has moved the focus, so that no tap overshoots.
  async function moveTo(wanted, button = "DPadDown", limit = 12) {
    for (let i = 0; i < limit && (await focused()) !== wanted; i += 1) {
      const before = await focused();
      await tap(button);
      await waitFor("the focus to move", async () => (await focused()) !== before, { timeoutMs: 2_000 }).catch(
        () => undefined,
      );
    }
    await focusedIs(wanted);
  }

  const rowText = (css) =>
    driver().executeScript("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? ''", css);
  const search = () => driver().executeScript("return window.location.search");
  const tabIs = (tab) =>
    waitFor(`the ${tab} tab`, async () => (await present(`[data-view="ConsoleSettingsView"][data-tab="${tab}"]`)));
  const hints = () =>
    driver().executeScript(
      "return [...document.querySelectorAll('[data-hint-bar] [data-hint]')].map((h) => h.dataset.hint)",
    );
  const dialogTitle = () =>
    driver().executeScript(
      "return document.querySelector('[data-console-dialog] [data-dialog-title]')?.textContent.trim() ?? null",
    );
  const discardAsked = () =>
    waitFor("the discard question", async () => (await dialogTitle()) === "Abandonner les modifications non enregistrées ?");

  const push = (to) =>
    driver().executeScript(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])",
      to,
    );
  const shots = async (name) => {
    await onPage.shots(name);
    await settled();
  };

  before(async () => {
    service = await startService();
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\nMaxFramerate = 60\r\n"));
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
    seen = await recordGamepadEvents(driver());
    await setLocale(driver(), "fr");
    assert.equal(await storeCall("consoleMode", "setActive", true), true);
    await atPath(driver(), "/console/home");
    await gone("[data-boot-intro]", "the intro to end");
    await fillsScreen(driver());
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  it("opens from the side menu on the general tab and changes a toggle and a selector", () =>
    explained(app, async () => {
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await moveTo("settings");
      await tap("South");
      await atPath(driver(), "/console/settings");
      await tabIs("general");
      assert.equal(await search(), "");
      await focusedIs("language");
      assert.equal(await present('[data-setting="controller"]'), false);

      await moveTo("sounds");
      assert.equal(await inStore("consolePreferences", "return store.sounds;"), true);
      await tap("South");
      await waitFor("the sounds off", async () => (await inStore("consolePreferences", "return store.sounds;")) === false);
      await tap("South");
      await waitFor("the sounds on", async () => (await inStore("consolePreferences", "return store.sounds;")) === true);

      await moveTo("display", "DPadUp");
      await tap("DPadRight");
      await waitFor("the windowed mode", async () => (await inStore("consoleMode", "return store.displayMode;")) === "windowed");
      assert.match(await rowText('[data-setting="display"]'), /Fenêtré/);
      await tap("DPadLeft");
      await waitFor("the fullscreen mode", async () => (await inStore("consoleMode", "return store.displayMode;")) === "fullscreen");
      await waitFor("the window to fill the screen again", async () => {
        const [w, h] = await driver().executeScript("return [window.innerWidth, window.innerHeight]");
        return w === 1920 && h === 1080;
      });
      // Without unsaved changes Back has no handler on this page: it stays.
      await tap("East");
      assert.equal(await pathname(driver()), "/console/settings");
      assert.equal(await present("[data-console-dialog]"), false);
      await moveTo("language", "DPadUp");
      await shots("console-settings-general-1920");
    }));

  it("keeps a graphics change when the discard is declined and drops it when confirmed", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      await tabIs("graphics");
      assert.equal(await search(), "?tab=graphics");
      await focusedIs("preset");
      await shots("console-settings-graphics-1920");

      await moveTo("maxFramerate");
      await tap("DPadRight");
      await waitFor("the changed frame rate", async () => /\b61\b/.test(await rowText('[data-setting="maxFramerate"]')));
      await waitFor("the save hint", async () => (await hints()).includes("y"));

      await tap("RightTrigger");
      await discardAsked();
      await tap("East");
      await gone("[data-console-dialog]", "the dialog to close");
      await tabIs("graphics");
      assert.match(await rowText('[data-setting="maxFramerate"]'), /\b61\b/);

      await tap("RightTrigger");
      await discardAsked();
      await tap("DPadRight");
      await tap("South");
      await tabIs("gamepad");
      assert.equal(await search(), "?tab=gamepad");
      await tap("LeftTrigger");
      await tabIs("graphics");
      await waitFor("the stored frame rate back", async () => /\b60\b/.test(await rowText('[data-setting="maxFramerate"]')));
      await waitFor("no save hint", async () => !(await hints()).includes("y"));
    }));

  it("captures a pad button for an action without the press acting on the page, then saves it", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      await tabIs("gamepad");
      await focusedIs("StartGameKey");
      // One connected pad: no controller selector.
      assert.equal(await present('[data-setting="controller"]'), false);

      await moveTo("PlungerKey");
      await waitFor("the clear hint", async () => (await hints()).includes("x"));
      await tap("West");
      await waitFor("the binding cleared", async () => /Non assigné/.test(await rowText('[data-action="PlungerKey"]')));

      await tap("South");
      await shows('[data-action="PlungerKey"][data-capturing="true"]', "the capture");
      assert.match(await rowText('[data-action="PlungerKey"]'), /Appuyez sur un bouton… \(\d+\)/);
      await shots("console-settings-gamepad-capture-1920");
      assert.equal(await inStore("consoleInput", "return store.isAccepted();"), false);

      // Pressed and held: it binds, and input stays off until its release.
      const before = await released("South");
      await pads.press("p1", "South");
      await shows('[data-action="PlungerKey"] [data-bindings="South"]', "South bound to the plunger");
      assert.equal(await present('[data-capturing="true"]'), false);
      assert.equal(await inStore("consoleInput", "return store.isAccepted();"), false);
      await pads.release("p1", "South");
      await waitFor("the release", async () => (await released("South")) > before);
      await waitFor("input back", async () => (await inStore("consoleInput", "return store.isAccepted();")) === true);
      assert.equal(await present('[data-capturing="true"]'), false, "the captured press did not start a new capture");
      await focusedIs("PlungerKey");

      // A capture that times out gives input back without any press.
      await moveTo("LockbarKey");
      await tap("South");
      await shows('[data-action="LockbarKey"][data-capturing="true"]', "the second capture");
      await waitFor(
        "the capture to time out",
        async () => !(await present('[data-capturing="true"]')),
        { timeoutMs: 30_000 },
      );
      await waitFor("input back after the time-out", async () => (await inStore("consoleInput", "return store.isAccepted();")) === true);
      await tap("West");
      await waitFor("the lockbar cleared", async () => /Non assigné/.test(await rowText('[data-action="LockbarKey"]')));

      await waitFor("the save hint", async () => (await hints()).includes("y"));
      await tap("North");
      await waitFor("the saved notice", async () => (await dialogTitle()) === "Succès");
      await tap("South");
      await gone("[data-console-dialog]", "the notice to close");
      await waitFor("the bindings saved", async () => !(await hints()).includes("y"));
      const stored = await waitFor("the bindings in app.json", async () => {
        const settings = await readJson(path.join(app.dirs.config, app.settings.identifier, "app.json"));
        const pad = Object.values(settings.gamepad_mappings ?? {})[0];
        return pad !== undefined && pad.LockbarKey === undefined ? pad : undefined;
      });
      assert.deepEqual(stored.PlungerKey, ["South"]);

      // On the pills no action is focused: X clears nothing.
      await moveTo("PlungerKey", "DPadUp", 20);
      await waitFor("the clear hint", async () => (await hints()).includes("x"));
      const pills = ["general", "graphics", "gamepad"];
      for (let i = 0; i < 20 && !pills.includes(await focused()); i += 1) await tap("DPadUp");
      // The ring enters the pills on the tab shown.
      await focusedIs("gamepad");
      await waitFor("no clear hint", async () => !(await hints()).includes("x"));
      await tap("West");
      await moveTo("PlungerKey", "DPadDown", 20);
      assert.equal(await present('[data-action="PlungerKey"] [data-bindings="South"]'), true);
      assert.equal((await hints()).includes("y"), false);
      await moveTo("StartGameKey", "DPadUp", 20);
      await shots("console-settings-gamepad-1920");
    }));

  it("asks before Back throws away unsaved bindings, then goes back", () =>
    explained(app, async () => {
      await moveTo("PlungerKey");
      await tap("West");
      await waitFor("the back hint", async () => (await hints()).includes("back"));
      await tap("East");
      await discardAsked();
      await tap("DPadRight");
      await tap("South");
      await waitFor("the page to go back", async () => (await pathname(driver())) !== "/console/settings");
    }));

  it("asks before the side menu leaves unsaved changes behind", () =>
    explained(app, async () => {
      const leaveBySideMenu = async () => {
        await tap("Start");
        await shows("[data-side-menu]", "the side menu");
        // The menu opens on the page shown.
        await focusedIs("settings");
        await moveTo("home", "DPadUp");
        await tap("South");
      };
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await moveTo("settings");
      await tap("South");
      await atPath(driver(), "/console/settings");
      await tap("RightTrigger");
      await tabIs("graphics");
      await moveTo("maxFramerate");
      await tap("DPadRight");
      await waitFor("the changed frame rate", async () => /\b61\b/.test(await rowText('[data-setting="maxFramerate"]')));

      // Declined: the page stays with the change.
      await leaveBySideMenu();
      await discardAsked();
      await tap("East");
      await gone("[data-console-dialog]", "the dialog to close");
      assert.equal((await pathname(driver())).split("?")[0], "/console/settings");
      assert.match(await rowText('[data-setting="maxFramerate"]'), /\b61\b/);

      // Confirmed: the change is dropped and the page is left.
      await leaveBySideMenu();
      await discardAsked();
      await tap("DPadRight");
      await tap("South");
      await atPath(driver(), "/console/home");
      await push("/console/settings?tab=graphics");
      await tabIs("graphics");
      await waitFor("the stored frame rate", async () => /\b60\b/.test(await rowText('[data-setting="maxFramerate"]')));
    }));
});
