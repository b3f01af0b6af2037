// What a screen reader gets: the program's accessibility tree, read over AT-SPI, on the main
// states of the desktop and console faces in French and English. Per state: every shown control
// has a role and a name, no name runs two texts together, a modal dialog leaves the page behind
// it out of the tree, and the live regions the state needs are there.
import assert from "node:assert/strict";
import { writeFile, mkdir } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import {
  announcementPlace,
  controls,
  controlsBehindModal,
  gluedNames,
  liveRegions,
  pageTexts,
  readTree,
  unnamedControls,
} from "../atspi.mjs";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { artifactsDir, click, setLocale } from "./boot-support.mjs";
import { atPath, bootSignedIn, settingsTab } from "./settings-support.mjs";
import { consolePage, startOneTableService, startWindowManager, stopConsoleRun } from "./console-support.mjs";


describe("the accessibility tree", () => {
  let service;
  let app;
  let session;
  let pads;
  let windowManager;
  const driver = () => session?.driver ?? app.driver;
  const { shows, gone, settled, switchOn } = consolePage(driver);
  const program = () => session?.programPid ?? app.programPid;

  // Reads the tree once the page has settled and the engine has caught up with the page: the
  // tree holds the page's heading (or, for a dialog, its title).
  const tree = async (state, expectedName) => {
    let nodes = [];
    const keep = async () => {
      await mkdir(artifactsDir, { recursive: true });
      await writeFile(path.join(artifactsDir, `atspi-${state}.json`), JSON.stringify(nodes, null, 1));
    };
    try {
      await waitFor(`the tree of ${state} with "${expectedName}"`, async () => {
        nodes = await readTree(app, program());
        return nodes.some((node) => node.name === expectedName || node.name.startsWith(expectedName));
      }, { timeoutMs: 30_000, intervalMs: 500 });
    } finally {
      await keep();
    }
    return nodes;
  };

  // The console's hint bar (its page footer) stays above its dialogs and acts on them.
  const consoleHints = (chain) => chain.some((node) => node.attributes.tag === "footer");

  // Whether a control of the console page (or the one told) can take the browser focus, and
  // whether it and the hint bar are inert; the focus goes back where it was.
  const reachBehind = (behind = ".c-shell__page [data-focused]") =>
    driver().executeScript(
      `const target = document.querySelector(arguments[0]) ?? document.querySelector('.c-shell__page button, .c-shell__page [tabindex]');
       const before = document.activeElement;
       target.focus({ preventScroll: true });
       const reached = document.activeElement === target;
       if (reached && before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
       return { reached, inert: target.closest('[inert]') !== null,
                hints: document.querySelector('[data-hint-bar]').closest('[inert]') !== null };`,
      behind,
    );
  const outOfReach = { reached: false, inert: true, hints: false };

  // Where the capture's prompt, announced at once (assertive) as it shows, is in the tree: in the
  // dialog, where the player hears it, or in the page behind, which the engine leaves out while
  // a modal stands (the prompt's own polite status is in the dialog either way).
  const heardIn = async (nodes, state) => {
    const line = await driver().executeScript(
      "return document.querySelector('[data-capture-prompt]')?.textContent.trim() ?? null",
    );
    assert.ok(line, `${state}: no capture prompt`);
    return announcementPlace(nodes, line, "assertive");
  };
  const padAttached = async () => {
    if (pads) return;
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
  };

  const check = async (state, expectedName, { modal = false, inFront, live = [] } = {}) => {
    const nodes = await tree(state, expectedName);
    const found = {};
    assert.ok(controls(nodes).length > 0, `${state}: no control in the tree`);
    found["unnamed controls"] = unnamedControls(nodes);
    found["glued names"] = gluedNames(nodes, await pageTexts(driver()));
    if (modal) {
      const { dialogs, behind } = controlsBehindModal(nodes, inFront);
      assert.ok(dialogs > 0, `${state}: no dialog in the tree`);
      found["controls behind the dialog"] = behind;
    }
    const regions = liveRegions(nodes);
    for (const wanted of live) {
      const matches = (region) => (wanted.role === undefined || region.role === wanted.role) && region.live === wanted.live;
      if (!regions.some(matches)) {
        found[`live region ${wanted.role ?? "of any role"} (${wanted.live})`] = regions;
      }
    }
    assert.deepEqual(
      Object.fromEntries(Object.entries(found).filter(([, list]) => list.length > 0)),
      {},
      `${state}`,
    );
    return nodes;
  };

  const goTo = async (location) => {
    await driver().executeScript(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])",
      location,
    );
    await atPath(driver(), location.split("?")[0]);
  };

  before(async () => {
    ({ service } = await startOneTableService());
    app = await startApp({ accessibility: true });
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\nLFlipKey = 42\r\n"));
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  for (const locale of ["fr", "en"]) {
    const words = {
      fr: { skip: "Aller au contenu", keyboard: "Touches du clavier", gamepad: "Boutons de la manette", store: "Catalogue", settings: "Paramètres" },
      en: { skip: "Skip to content", keyboard: "Keyboard keys", gamepad: "Gamepad buttons", store: "Catalog", settings: "Settings" },
    }[locale];

    it(`names every control of the desktop's main states in ${locale}, and a dialog hides the page behind it`, () =>
      explained(app, async () => {
        await setLocale(driver(), locale);
        await goTo("/main/home");
        await settled();
        // The app's announcements go through one polite and one assertive region.
        const home = await check(`home-${locale}`, words.skip, {
          live: [{ role: "status bar", live: "polite" }, { live: "assertive" }],
        });
        // The page's first control is the skip link.
        const first = controls(home)[0];
        assert.deepEqual([first?.role, first?.name], ["link", words.skip]);

        await goTo("/main/store");
        await settled();
        await check(`store-${locale}`, words.store);

        await settingsTab(driver(), "controls");
        await settled();
        await check(`settings-${locale}`, words.settings);
        await click(driver(), '[data-action="configure-keyboard"]');
        await waitFor("the keys read", async () =>
          (await driver().findElements({ css: '[data-part="keyboard-mapping"]:not([aria-busy="true"])' })).length > 0,
        );
        await settled();
        // A capture's prompt is a polite live region, and it is announced from inside the dialog,
        // the only part of the page the engine keeps while the dialog stands.
        await driver().executeScript("document.querySelector('[data-capture=\"LFlipKey\"]').click()");
        const keyboardDialog = await check(`keyboard-dialog-${locale}`, words.keyboard, {
          modal: true,
          live: [{ role: "status bar", live: "polite" }],
        });
        assert.equal(await heardIn(keyboardDialog, `keyboard-dialog-${locale}`), "dialog");
        await driver().executeScript("document.querySelector('[data-capture-cancel]').click()");
        await driver().executeScript("document.querySelector('[data-part=\"keyboard-mapping\"] [data-action=\"cancel\"]').click()");
        await gone('[data-part="keyboard-mapping"]', "the keyboard dialog to close");

        await padAttached();
        await click(driver(), '[data-action="configure-gamepad"]');
        await shows('[data-part="gamepad-mapping"] [data-capture="LFlipKey"]:not([disabled])', "the pad chosen in the controller dialog");
        await settled();
        await driver().executeScript("document.querySelector('[data-part=\"gamepad-mapping\"] [data-capture=\"LFlipKey\"]').click()");
        await shows('[data-part="button-capture"]', "the button capture");
        const gamepadDialog = await check(`gamepad-dialog-${locale}`, words.gamepad, { modal: true });
        assert.equal(await heardIn(gamepadDialog, `gamepad-dialog-${locale}`), "dialog");
        await driver().executeScript("document.querySelector('[data-capture-cancel]').click()");
        await gone('[data-part="button-capture"]', "the button capture to end");
        await driver().executeScript("document.querySelector('[data-part=\"gamepad-mapping\"] [data-action=\"cancel\"]').click()");
        await gone('[data-part="gamepad-mapping"]', "the controller dialog to close");
      }));
  }

  it("names every control of the console's main states in French and English, and its menu and dialogs hide the page", () =>
    explained(app, async () => {
      await goTo("/main/home");
      await padAttached();
      await switchOn();
      for (const locale of ["fr", "en"]) {
        const words = {
          fr: { home: "Parties récentes", menu: "Menu", quit: "Quitter Tavrix maintenant ?" },
          en: { home: "Recent tables", menu: "Menu", quit: "Quit Tavrix now?" },
        }[locale];
        await setLocale(driver(), locale);
        await settled();
        await check(`console-home-${locale}`, words.home);
        await driver().executeScript(
          "document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('consoleShell').toggleMenu(true)",
        );
        await shows("[data-side-menu]", "the side menu");
        await settled();
        await check(`console-menu-${locale}`, words.menu, { modal: true, inFront: consoleHints });
        assert.deepEqual(await reachBehind(), outOfReach, `console-menu-${locale}`);
        await driver().executeScript("document.querySelector('[data-menu-entry=\"quit\"]').click()");
        await shows('[data-dialog="console-message"]', "the quit confirmation");
        await settled();
        await check(`console-quit-${locale}`, words.quit, { modal: true, inFront: consoleHints });
        // The menu under the confirmation is behind it too.
        assert.deepEqual(
          await reachBehind("[data-menu-entry]"),
          outOfReach,
          `console-quit-${locale}`,
        );
        // The hint bar stays in front and acts on the dialog.
        await driver().executeScript("document.querySelector('[data-hint=\"back\"]').click()");
        await gone('[data-dialog="console-message"]', "the confirmation to close");
        assert.equal(await reachBehind("[data-menu-entry]").then((found) => found.inert), false);
        await driver().executeScript(
          "document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('consoleShell').toggleMenu(false)",
        );
        await gone("[data-side-menu]", "the side menu to close");
        await waitFor("the page back in reach", async () => (await reachBehind()).reached);

        await driver().executeScript(
          "document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('consoleShell').toggleNotifications(true)",
        );
        await shows("[data-notification-panel]", "the notification panel");
        await settled();
        await check(`console-notifications-${locale}`, "Notifications", { modal: true, inFront: consoleHints });
        assert.deepEqual(await reachBehind(), outOfReach, `console-notifications-${locale}`);
        await driver().executeScript("document.querySelector('[data-hint=\"back\"]').click()");
        await gone("[data-notification-panel]", "the notification panel to close");
      }
    }));
});
