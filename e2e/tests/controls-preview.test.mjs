// The controls dialog of the friends sidebar in the real program: VPX's keys on the keyboard
// of the UI language without a pad, the pad's buttons once an SDL virtual pad is attached, and
// the compact preview in the solo launch dialog. Screenshots at 1366×768 in both languages.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { click, readJson, screenshots, setLocale, startService, textOf } from "./boot-support.mjs";
import { bootSignedIn } from "./settings-support.mjs";

const ini = [
  "[Player]",
  "LFlipKey=42",
  "RFlipKey=54",
  "PlungerKey=28",
  "StartGameKey=2",
  "AddCreditKey=2",
  "CTiltKey=57",
  "TableUpKey=200",
  "",
].join("\r\n");

describe("controls preview", () => {
  let service;
  let app;
  let session;
  let pads;

  const driver = () => session?.driver ?? app.driver;
  const count = async (css) => (await driver().findElements({ css })).length;
  const dialog = '[data-dialog="controls-preview"]';

  before(async () => {
    service = await startService();
    app = await startApp();
    ({ session } = await bootSignedIn(app, service, ini));
    await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
    await waitFor("the window at 1366×768", async () =>
      (await driver().executeScript("return window.innerWidth")) === 1366,
    );
    pads = await connectVirtualPads(app);
  });

  after(async () => {
    pads?.close();
    await session?.stop();
    await app?.stop();
    await service?.close();
  });

  it("shows VPX's keys on the keyboard when no pad is connected", () =>
    explained(app, async () => {
      assert.equal(await count(dialog), 0);
      await click(driver(), '[data-nakama-sidebar] [data-action="controls"]');
      await waitFor("the keyboard preview", async () => (await count(`${dialog} [data-part="keyboard-preview"]`)) > 0);
      assert.equal(await textOf(driver(), `${dialog} [role="dialog"] h2`), "Contrôles");
      assert.equal(await textOf(driver(), `${dialog} [data-part="controls-hint"]`), "Vos touches du clavier pour cette table :");
      const keys = await waitFor("the bound keys", async () => {
        const found = await driver().executeScript(
          `return [...document.querySelectorAll(arguments[0] + ' [data-bound]')].map((k) => [k.dataset.key, k.querySelector('[data-part="key-actions"]').textContent.trim()]);`,
          dialog,
        );
        return found.length > 0 ? found : undefined;
      });
      // The arrow row is left out, so the up arrow of the table-up key shows nowhere.
      assert.deepEqual(keys, [
        ["Digit1", "Démarrer la partie · Insérer une pièce"],
        ["Enter", "Lanceur"],
        ["ShiftLeft", "Flipper gauche"],
        ["ShiftRight", "Flipper droit"],
        ["Space", "Secouer vers l’avant"],
      ]);
      assert.equal(await count(`${dialog} [data-key^="Arrow"]`), 0);
      assert.equal(await textOf(driver(), `${dialog} [data-key="KeyQ"]`), "A");
      await screenshots(driver(), "controls-keyboard-1366x768");
      await setLocale(driver(), "en");
      assert.equal(await textOf(driver(), `${dialog} [data-key="KeyQ"]`), "Q");
      await setLocale(driver(), "fr");

      await click(driver(), `${dialog} [data-action="close-modal"]`);
      await waitFor("the dialog gone", async () => (await count(dialog)) === 0);
    }));

  it("shows the pad's buttons with its glyphs once a pad is attached", () =>
    explained(app, async () => {
      const { guid } = await pads.attach("p1", "playstation");
      // A new pad gets the default bindings, saved by the page's bridge.
      const appJson = path.join(app.dirs.config, app.settings.identifier, "app.json");
      await waitFor("the pad's defaults in app.json", async () =>
        (await readJson(appJson)).gamepad_mappings?.[guid]?.PlungerKey !== undefined,
      );
      await click(driver(), '[data-nakama-sidebar] [data-action="controls"]');
      await waitFor("the gamepad preview", async () => (await count(`${dialog} [data-part="gamepad-preview"]`)) > 0);
      assert.equal(await textOf(driver(), `${dialog} [data-part="controls-hint"]`), "Les boutons de votre manette pour cette table :");
      const preview = await driver().executeScript(
        `const root = document.querySelector(arguments[0] + ' [data-part="gamepad-preview"]');
         const row = (key) => root.querySelector('[data-action-row="' + key + '"]');
         return {
           family: root.dataset.family,
           plunger: [...row('PlungerKey').querySelectorAll('[data-input]')].map((i) => i.dataset.input),
           glyph: row('PlungerKey').querySelector('img[data-input]')?.complete ?? false,
           glyphFiles: [...root.querySelectorAll('img[data-input]')].flatMap((img) => [
             img.getAttribute('src'),
             ...img.getAttribute('srcset').split(',').map((candidate) => candidate.trim().split(' ')[0]),
           ]),
           magna: row('LMagnaSave').querySelector('[data-part="unassigned"]')?.textContent.trim() ?? null,
           sections: [...root.querySelectorAll('h3')].map((h) => h.textContent.trim()),
         };`,
        dialog,
      );
      // The glyphs are picture files of the program, fetched when shown, not text of the script.
      assert.ok(preview.glyphFiles.length > 0);
      for (const file of preview.glyphFiles) assert.match(file, /^\/assets\/[a-z0-9_]+\.\d+dpi-[\w-]+\.png$/);
      delete preview.glyphFiles;
      assert.deepEqual(preview, {
        family: "playstation",
        plunger: ["South"],
        glyph: true,
        magna: "Non assigné",
        sections: ["Jeu", "Secouer et table"],
      });
      await screenshots(driver(), "controls-gamepad-1366x768");
      await click(driver(), `${dialog} [data-action="close-modal"]`);
      await waitFor("the dialog gone", async () => (await count(dialog)) === 0);
    }));

  it("shows the compact preview in the solo launch dialog", () =>
    explained(app, async () => {
      // The launch dialog's look only: its state set as a starting game sets it.
      const setStarting = (on) =>
        driver().executeScript(
          `const solo = document.getElementById('app').__vue_app__.config.globalProperties.$pinia._s.get('soloPlay');
           solo.currentTableName = arguments[0] ? 'Attack from Mars' : null;
           solo.isSessionStarting = arguments[0];`,
          on,
        );
      await setStarting(true);
      try {
        await waitFor("the compact preview", async () =>
          (await count('[data-dialog="solo-launch"] [data-part="controls-preview"][data-compact]')) > 0,
        );
        assert.ok((await count('[data-dialog="solo-launch"] [data-part="gamepad-preview"]')) > 0);
        await screenshots(driver(), "controls-solo-launch-1366x768");
        await pads.detach("p1");
        // Opened again without a pad: the keyboard.
        await setStarting(false);
        await waitFor("the launch dialog closed", async () => (await count('[data-dialog="solo-launch"]')) === 0);
        await setStarting(true);
        await waitFor("the compact keyboard", async () =>
          (await count('[data-dialog="solo-launch"] [data-part="keyboard-preview"]')) > 0,
        );
        await screenshots(driver(), "controls-solo-launch-keyboard-1366x768");
      } finally {
        await setStarting(false);
      }
    }));
});
