// The console's "Animations réduites" preference read in the program's own style sheets and
// computed styles, and the quit confirmation across a change of language, under openbox at
// 1920 × 1080.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { screenshots, setLocale } from "./boot-support.mjs";
import { bootSignedIn } from "./settings-support.mjs";
import {
  consolePage,
  fillsScreen,
  startOneTableService,
  startWindowManager,
  stopConsoleRun,
} from "./console-support.mjs";


// Every rule of the loaded style sheets that names the preference's class, with its selectors
// and the properties it sets.
const reducedMotionRules = `
  const rules = [];
  const visit = (list) => {
    for (const rule of list) {
      if (rule.cssRules) visit(rule.cssRules);
      if (rule.selectorText?.includes('console-reduced-motion')) {
        rules.push({
          selectors: rule.selectorText.split(',').map((s) => s.trim()),
          properties: [...rule.style],
        });
      }
    }
  };
  for (const sheet of document.styleSheets) visit(sheet.cssRules);
  return rules;`;

// The computed styles of every element but their motion, with the class on and then off; the
// elements that move (a spinner) are left out. Returns the differences.
const styleChanges = `
  const root = document.documentElement;
  const motion = (name) => /^(animation|transition)/.test(name);
  const read = () => {
    const seen = new Map();
    for (const el of [root, ...root.querySelectorAll('*')]) {
      const style = getComputedStyle(el);
      const values = {};
      for (const name of style) if (!motion(name)) values[name] = style.getPropertyValue(name);
      seen.set(el, { values, moving: el.getAnimations().some((a) => a.playState === 'running') });
    }
    return seen;
  };
  const on = read();
  root.classList.remove('console-reduced-motion');
  const off = read();
  root.classList.add('console-reduced-motion');
  const changes = [];
  for (const [el, now] of on) {
    const then = off.get(el);
    if (!then || now.moving || then.moving) continue;
    for (const [name, value] of Object.entries(now.values)) {
      if (then.values[name] !== value) {
        changes.push(el.tagName.toLowerCase() + '.' + [...el.classList].join('.') + ' ' + name + ': ' + then.values[name] + ' -> ' + value);
      }
    }
  }
  return changes.slice(0, 20);`;

// Opens or closes the side menu and lists what moves at the moment its transition begins (the
// last element leaves its enter-from or leave-from state): the finite animations and the
// transitions of a place or a size (a colour that fades does not move) of more than the 1 ms the
// preference leaves. Read then, the transitions just started are there however long a loaded
// machine takes to draw the next frame.
const motionOfMenu = `
  const done = arguments[arguments.length - 1];
  const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
  const moves = (a) => a.transitionProperty === undefined ||
    /^(transform|translate|scale|rotate|left|top|right|bottom|inset|margin|width|height)/.test(a.transitionProperty);
  const read = () => done(document.getAnimations()
    .filter((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity && moves(a) &&
      (a.effect?.getComputedTiming().duration ?? 0) > 1)
    .map((a) => (a.animationName ?? a.transitionProperty) + ' on ' + a.effect?.target?.className));
  const waiting = () => document.querySelector('[class*="-enter-from"], [class*="-leave-from"]') !== null;
  let began = false;
  const observer = new MutationObserver(() => {
    if (waiting()) {
      began = true;
      return;
    }
    if (!began) return;
    observer.disconnect();
    read();
  });
  observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  pinia._s.get('consoleShell').toggleMenu(arguments[0]);`;

describe("the console's reduced motion", () => {
  let service;
  let app;
  let session;
  let pads;
  let windowManager;
  const driver = () => session?.driver ?? app.driver;
  const { storeCall, shows, gone, settled, switchOn } = consolePage(driver);

  before(async () => {
    ({ service } = await startOneTableService());
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\n"));
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
    await switchOn();
    await fillsScreen(driver());
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  it("stops the side menu's slide and every other motion, and changes nothing else in the built styles", () =>
    explained(app, async () => {
      await settled();
      // Without the preference the menu slides in: the probe sees motion.
      assert.notDeepEqual(await driver().executeAsyncScript(motionOfMenu, true), []);
      await settled();
      await driver().executeAsyncScript(motionOfMenu, false);
      await gone("[data-side-menu]", "the side menu to close");
      await settled();

      assert.equal(await storeCall("consolePreferences", "setReducedMotion", true), true);
      await waitFor("the class on the document", async () =>
        driver().executeScript("return document.documentElement.classList.contains('console-reduced-motion')"),
      );

      // Each rule of the preference reaches into the page (never the document root alone) and
      // sets only motion.
      const rules = await driver().executeScript(reducedMotionRules);
      const selectors = rules.flatMap((rule) => rule.selectors);
      for (const selector of selectors) {
        assert.match(selector, /\.console-reduced-motion\s+\S/, `a rule on the root itself: ${selector}`);
      }
      const others = rules.flatMap((rule) => rule.properties).filter((name) => !/^(animation|transition)/.test(name));
      assert.deepEqual(others, []);
      for (const target of [".c-shell__page *", ".c-rail__track", ".c-modal", ".c-modal-scrim", ".c-notify"]) {
        assert.ok(
          selectors.some((selector) => selector.includes(target)),
          `no reduced-motion rule for ${target} in ${selectors.join(" | ")}`,
        );
      }

      // The page looks the same with and without the preference, the focused entry included.
      assert.deepEqual(await driver().executeScript(styleChanges), []);
      assert.equal(await driver().executeScript("return getComputedStyle(document.documentElement).opacity"), "1");

      // The menu now opens in place.
      assert.deepEqual(await driver().executeAsyncScript(motionOfMenu, true), []);
      await shows("[data-side-menu]", "the side menu");
      await screenshots(driver(), "console-reduced-motion-menu");
      assert.deepEqual(await driver().executeAsyncScript(motionOfMenu, false), []);
      await gone("[data-side-menu]", "the side menu to close");
      await settled();
      await screenshots(driver(), "console-reduced-motion-home");
    }));

  it("words the quit confirmation in the language chosen while it is open", () =>
    explained(app, async () => {
      await driver().executeAsyncScript(motionOfMenu, true);
      await shows("[data-side-menu]", "the side menu");
      await driver().executeScript("document.querySelector('[data-menu-entry=\"quit\"]').click()");
      await shows('[data-dialog="console-message"]', "the quit confirmation");
      const title = () =>
        driver().executeScript(
          "const d = document.querySelector('[data-dialog=\"console-message\"]'); return [d.querySelector('[data-dialog-title]')?.textContent.trim(), d.querySelector('[data-dialog-answer=\"confirm\"]')?.textContent.trim()];",
        );
      assert.deepEqual(await title(), ["Quitter Tavrix maintenant ?", "Quitter Tavrix"]);
      await setLocale(driver(), "en");
      assert.deepEqual(await title(), ["Quit Tavrix now?", "Quit Tavrix"]);
      await setLocale(driver(), "fr");
      assert.deepEqual(await title(), ["Quitter Tavrix maintenant ?", "Quitter Tavrix"]);
      await driver().executeScript("document.querySelector('[data-dialog-answer=\"cancel\"]').click()");
      await gone('[data-dialog="console-message"]', "the confirmation to close");
    }));
});
