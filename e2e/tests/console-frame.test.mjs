// The console shell in the real program, driven by an SDL virtual pad: the side menu and the
// notification panel open and close with their sounds and give the focus back, and the virtual
// keyboard types a search with pad moves and with the physical keyboard.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { screenshot, setLocale, startService } from "./boot-support.mjs";
import { atPath, bootSignedIn } from "./settings-support.mjs";
import { recordSounds } from "./console-sounds.mjs";
import { consolePage, dialogTitleCovered, startWindowManager, stopConsoleRun, tapPad } from "./console-support.mjs";

// The console sounds by their voice: first and last frequency and waveform.
const voices = {
  "880-880-sine": "move",
  "660-990-sine": "select",
  "660-440-sine": "back",
  "160-140-triangle": "refusal",
  "520-780-sine": "open",
  "780-520-sine": "close",
};


describe("console shell", () => {
  let service;
  let app;
  let session;
  let pads;
  let windowManager;

  const driver = () => session?.driver ?? app.driver;

  const { storeCall, present, shows, gone, text, hintsAre, settled, shots, type } = consolePage(driver);

  const sounds = () =>
    driver().executeScript(
      `return (window.__consoleSounds || []).map((v) => [v.frequencies[0], v.frequencies[v.frequencies.length - 1], v.wave].join('-'));`,
    );
  const soundNames = async () => (await sounds()).map((key) => voices[key] ?? key);
  let heard = 0;
  // Waits for the next sounds made since the last call, and gives their names.
  async function nextSounds(what, count = 1) {
    let names = [];
    await waitFor(`the ${what} sound`, async () => {
      names = (await soundNames()).slice(heard);
      return names.length >= count;
    });
    heard += names.length;
    return names;
  }

  const tap = (button) => tapPad(pads, button);

  // The home page's store tile, a feed pill, a menu entry or a key, else the focused text.
  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       if (el.dataset.homeStore !== undefined) return 'store-tile';
       return el.dataset.pill ?? el.dataset.menuEntry ?? el.dataset.key ?? el.textContent.trim();`,
    );
  const focusedIs = (wanted) =>
    waitFor(`the focus on ${wanted}`, async () => (await focused()) === wanted);

  const innerSize = () => driver().executeScript("return [window.innerWidth, window.innerHeight]");

  // Opens the virtual keyboard as a page's search does; the answer lands in window.__vkAnswer.
  const openKeyboard = (request) =>
    driver().executeScript(
      `window.__vkAnswer = 'pending';
       const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
       pinia._s.get('virtualKeyboard').open(arguments[0]).then((answer) => { window.__vkAnswer = answer; });
       return true;`,
      request,
    );
  const keyboardAnswer = () => driver().executeScript("return window.__vkAnswer");
  const keyboardValue = () =>
    driver().executeScript(
      "const el = document.querySelector('[data-vk-value] .c-vk__text'); return el ? el.textContent : '';",
    );
  const valueIs = (wanted) =>
    waitFor(`the keyboard to hold "${wanted}"`, async () => (await keyboardValue()) === wanted);

  before(async () => {
    service = await startService();
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\n"));
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
    await setLocale(driver(), "fr");
    assert.equal(await driver().executeScript(recordSounds), true);
    // The intro lasts a few seconds: the page notes that it came, however late the test looks.
    await driver().executeScript(
      `new MutationObserver((_, observer) => {
         if (!document.querySelector('[data-boot-intro]')) return;
         window.__e2eIntroSeen = true;
         observer.disconnect();
       }).observe(document.body, { childList: true, subtree: true });`,
    );
    assert.equal(await storeCall("consoleMode", "setActive", true), true);
    await atPath(driver(), "/console/home");
    // Switched on from the desktop, the shell plays its intro, which holds input until it ends.
    await waitFor("the intro", () => driver().executeScript("return window.__e2eIntroSeen === true"));
    await waitFor("the shell after its intro", () => present(".c-shell.c-shell--enter"), { timeoutMs: 30_000 });
    await gone("[data-boot-intro]", "the intro to end");
    await waitFor("the window to fill the screen", async () => {
      const [w, h] = await innerSize();
      return w === 1920 && h === 1080;
    });
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  it("opens and closes the side menu with Start, and gives the focus back", () =>
    explained(app, async () => {
      // Without an installed table the home rail holds only the store tile; down reaches
      // the feed's tabs.
      await focusedIs("store-tile");
      heard = (await sounds()).length;
      await tap("DPadDown");
      await focusedIs("news");
      assert.deepEqual(await nextSounds("move"), ["move"]);

      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      assert.deepEqual(await nextSounds("open"), ["open"]);
      await focusedIs("home");
      assert.equal(
        await present('[data-menu-entry="home"][aria-current="page"]'),
        true,
        "the home entry is marked on the home page",
      );
      await hintsAre([
        ["menu", "Menu"],
        ["confirm", "Sélectionner"],
        ["back", "Fermer"],
      ]);
      await tap("DPadDown");
      await focusedIs("library");
      await shots("console-shell-side-menu-1920");

      await tap("Start");
      await gone("[data-side-menu]", "the side menu to close");
      assert.deepEqual(await nextSounds("close", 2), ["move", "close"]);
      await focusedIs("news");
    }));

  it("goes from the side menu to the notification panel with Select, and Back closes it", () =>
    explained(app, async () => {
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      assert.deepEqual(await nextSounds("open"), ["open"]);

      await tap("Select");
      await shows("[data-notification-panel]", "the notification panel");
      await gone("[data-side-menu]", "the side menu to give way");
      assert.deepEqual(await nextSounds("open"), ["open"]);
      assert.equal(
        (await driver().findElement({ css: "[data-notifications-empty]" }).getText()).trim(),
        "Aucune notification",
      );
      // With nothing to choose in it, the panel itself holds the browser's focus.
      await waitFor("the focus in the panel", () =>
        driver().executeScript(
          "return document.activeElement?.closest('[role=\"dialog\"]')?.querySelector('[data-notification-panel]') != null",
        ),
      );
      await shots("console-shell-notifications-1920");

      await tap("East");
      await gone("[data-notification-panel]", "the panel to close");
      assert.deepEqual(await nextSounds("back"), ["back"]);
      await focusedIs("news");

      // Select on the page opens the panel; Select again closes it with the close sound.
      await tap("Select");
      await shows("[data-notification-panel]", "the panel again");
      assert.deepEqual(await nextSounds("open"), ["open"]);
      await tap("Select");
      await gone("[data-notification-panel]", "the panel to close again");
      assert.deepEqual(await nextSounds("close"), ["close"]);
      await focusedIs("news");
    }));

  it("takes a choice from the side menu to its page, and Accueil on the home page only closes it", () =>
    explained(app, async () => {
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await focusedIs("home");
      await tap("South");
      await gone("[data-side-menu]", "the side menu to close");
      await atPath(driver(), "/console/home");

      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await tap("DPadDown");
      await focusedIs("library");
      await tap("South");
      await atPath(driver(), "/console/library");
      await gone("[data-side-menu]", "the side menu to close");
      await tap("Start");
      await shows('[data-menu-entry="library"][aria-current="page"]', "the library entry marked");
      // The menu opens on the page shown.
      await focusedIs("library");
      await tap("East");
      await gone("[data-side-menu]", "the side menu to close");
      await driver().executeScript("history.back()");
      await atPath(driver(), "/console/home");
      heard = (await sounds()).length;
    }));

  it("draws the quit confirmation above the side menu, whole, and Back gives the menu back", () =>
    explained(app, async () => {
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await focusedIs("home");
      for (let step = 0; step < 12 && (await focused()) !== "quit"; step += 1) {
        const before = await focused();
        await tap("DPadDown");
        await waitFor("the focus to move", async () => (await focused()) !== before);
      }
      await focusedIs("quit");
      await tap("South");
      await shows('[data-dialog="console-message"] [data-dialog-title]', "the quit confirmation");
      await settled();
      // Every corner and the middle of the title belong to the dialog, not to the drawer.
      assert.deepEqual(await dialogTitleCovered(driver()), []);
      assert.equal(await text('[data-dialog="console-message"] [data-dialog-title]'), "Quitter Tavrix maintenant ?");
      await shots("console-quit-over-menu-1920");
      await tap("East");
      await gone('[data-dialog="console-message"]', "the confirmation to close");
      await focusedIs("quit");
      await tap("East");
      await gone("[data-side-menu]", "the side menu to close");
      heard = (await sounds()).length;
    }));

  it("types a search with pad moves and with the physical keyboard", () =>
    explained(app, async () => {
      // The page before may still be leaving: wait for the home page's own focus.
      await waitFor("the home page's focus", () =>
        driver().executeScript(
          "return document.querySelector('[data-view=\"ConsoleHomeView\"] [data-focused=\"true\"]') !== null;",
        ),
      );
      const before = await waitFor("a focused item", async () => (await focused()) ?? undefined);
      await openKeyboard({ title: "Rechercher une table", placeholder: "Nom de la table", layout: "text" });
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      // The French interface shows the AZERTY rows, entered on the first key.
      await focusedIs("a");
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Symboles"],
        ["y", "Espace"],
        ["x", "Effacer"],
        ["confirm", "Taper"],
        ["back", "Annuler"],
      ]);
      await shots("console-keyboard-empty-1920");

      await tap("DPadRight");
      await focusedIs("z");
      await tap("South");
      await valueIs("z");
      // Down keeps the column: z sits over s.
      await tap("DPadDown");
      await focusedIs("s");
      await tap("South");
      await valueIs("zs");
      await tap("West");
      await valueIs("z");
      await tap("North");
      await valueIs("z ");

      // The physical keyboard types into the same request; Backspace deletes.
      await type("Attack");
      await valueIs("z Attack");
      await type("\uE003"); // Backspace
      await valueIs("z Attac");

      // The shoulder switches to the symbols, the focus staying in place; a symbol typed
      // with the pad.
      await tap("LeftTrigger");
      await focusedIs("_");
      await tap("DPadUp");
      await focusedIs("2");
      await tap("South");
      await valueIs("z Attac2");

      // Back on the letters, shift types one capital and the focus stays on the letter.
      await tap("LeftTrigger");
      await focusedIs("z");
      for (let i = 0; i < 5 && !["shift", "layer"].includes(await focused()); i += 1) {
        await tap("DPadDown");
      }
      for (let i = 0; i < 3 && (await focused()) !== "shift"; i += 1) await tap("DPadLeft");
      await focusedIs("shift");
      await tap("South");
      await shows('[data-key="shift"].is-on', "shift on");
      await shows('[data-key="W"]', "the capitals");
      await tap("DPadUp");
      const capital = await waitFor("a capital focused", async () => {
        const key = await focused();
        return /^[A-Z]$/.test(key ?? "") ? key : undefined;
      });
      await tap("South");
      await valueIs(`z Attac2${capital}`);
      await shows('[data-key="w"]', "the small letters again");
      await focusedIs(capital.toLowerCase());
      await shots("console-keyboard-symbols-1920");

      await tap("Start");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      await waitFor("the answer", async () => (await keyboardAnswer()) === `z Attac2${capital}`);
      await focusedIs(before);
    }));

  it("cancels with Back and submits with Enter, and shows the QWERTY rows in English", () =>
    explained(app, async () => {
      await openKeyboard({ title: "Code", layout: "code", initial: "ab-1" });
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await valueIs("AB1");
      await type("x-");
      await valueIs("AB1X");
      await tap("East");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      await waitFor("no answer", async () => (await keyboardAnswer()) === null);

      await setLocale(driver(), "en");
      try {
        await openKeyboard({ title: "Search tables", placeholder: "Table name", layout: "text" });
        await shows("[data-virtual-keyboard]", "the virtual keyboard");
        await focusedIs("q");
        await type("pin");
        await valueIs("pin");
        await type("\uE007"); // Enter
        await gone("[data-virtual-keyboard]", "the keyboard to close");
        await waitFor("the answer", async () => (await keyboardAnswer()) === "pin");
      } finally {
        await setLocale(driver(), "fr");
      }
    }));

  it("looks right in a 1366 x 768 window", () =>
    explained(app, async () => {
      assert.equal(await storeCall("consoleMode", "setDisplayMode", "windowed"), true);
      await waitFor("the 1366 x 768 window", async () => {
        const [w, h] = await innerSize();
        return w === 1366 && h === 768;
      });
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await shots("console-shell-side-menu-1366");
      await tap("East");
      await gone("[data-side-menu]", "the side menu to close");
      await openKeyboard({ title: "Rechercher une table", placeholder: "Nom de la table", layout: "text" });
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await settled();
      await screenshot(driver(), "console-keyboard-1366-fr");
      await tap("East");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      assert.equal(await storeCall("consoleMode", "setDisplayMode", "fullscreen"), true);
    }));
});
