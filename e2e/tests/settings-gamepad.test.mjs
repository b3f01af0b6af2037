// The controller mapping dialog in the real program: a button pressed on an SDL virtual pad
// reaches the page as a gamepad-event, is captured for a VPX action and saved to app.json.
import assert from "node:assert/strict";
import { access, mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { explained, repoRoot, startApp, waitFor } from "../harness.mjs";
import { click, confirmMessage, readJson, screenshot, screenshots, startService, textOf } from "./boot-support.mjs";
import { startWindowManager } from "./console-support.mjs";
import { bootSignedIn, settingsTab } from "./settings-support.mjs";

// The virtual pads come with automation runs of programs that serve them.
const padClient = path.join(repoRoot, "e2e", "virtual-pad.mjs");
const hasVirtualPads = await access(padClient).then(
  () => true,
  () => false,
);

describe("controller mapping", { skip: hasVirtualPads ? false : "no virtual pads in this build" }, () => {
  let service;
  let app;
  let session;
  let pads;
  let guid;
  let workDir;
  let windowManager;

  const driver = () => session?.driver ?? app.driver;

  before(async () => {
    const { connectVirtualPads } = await import(padClient);
    service = await startService();
    // The save dialog opens on the program's working folder.
    workDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-e2e-gamepad-cwd-"));
    app = await startApp({ cwd: workDir });
    // An active window, as on a desktop: the focus ring is drawn only in one.
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\nLFlipKey=42\r\n"));
    pads = await connectVirtualPads(app);
  });

  after(async () => {
    pads?.close();
    windowManager?.kill();
    await session?.stop();
    await app?.stop();
    await service?.close();
    if (workDir) await rm(workDir, { recursive: true, force: true });
  });

  it("captures a button pressed on the pad and saves it for the action", () =>
    explained(app, async () => {
      ({ guid } = await pads.attach("p1", "xbox"));
      await settingsTab(driver(), "controls");
      await click(driver(), '[data-action="configure-gamepad"]');
      const dialog = '[data-part="gamepad-mapping"]';
      await waitFor("the pad in the dialog", async () =>
        (await driver().findElements({ css: `${dialog} [data-pad="${guid}"][aria-pressed="true"]` })).length > 0,
      );
      // A new pad gets the default bindings; the magna saves have none.
      assert.equal(await textOf(driver(), `${dialog} [data-action-row="LMagnaSave"] [data-part="bindings"]`), "Non assigné");
      assert.ok(
        (await driver().findElements({ css: `${dialog} [data-action-row="PlungerKey"] [data-binding="South"]` })).length > 0,
      );

      // On a loaded machine a click has once left no prompt; ask again, and say so.
      const promptShown = async () =>
        (await driver().findElements({ css: '[data-part="button-capture"]' })).length > 0;
      let clicks = 0;
      await waitFor("the capture prompt", async () => {
        if (await promptShown()) return true;
        if (clicks > 0) console.log(`capture prompt missing after click ${clicks}; clicking again`);
        clicks += 1;
        await click(driver(), `${dialog} [data-capture="LMagnaSave"]`);
        return waitFor("the prompt after the click", promptShown, { timeoutMs: 5_000 }).catch(() => false);
      }, { timeoutMs: 30_000 });
      await screenshots(driver(), "settings-gamepad-capture");
      await pads.press("p1", "West");
      await pads.release("p1", "West");
      await waitFor("West bound to the left magna save", async () =>
        (await driver().findElements({ css: `${dialog} [data-action-row="LMagnaSave"] [data-binding="West"]` })).length > 0,
      );
      assert.equal((await driver().findElements({ css: '[data-part="button-capture"]' })).length, 0);

      await click(driver(), `${dialog} [data-action="save-gamepad"]`);
      await confirmMessage(app, "Succès");
      const stored = await waitFor("the bindings in app.json", async () => {
        const settings = await readJson(path.join(app.dirs.config, app.settings.identifier, "app.json"));
        return settings.gamepad_mappings?.[guid]?.LMagnaSave ? settings.gamepad_mappings[guid] : undefined;
      });
      assert.deepEqual(stored.LMagnaSave, ["West"]);
      assert.deepEqual(stored.PlungerKey, ["South"]);
    }));

  it("puts a button capture started from the keyboard on its cancel button, which leaves it with the dialog open", () =>
    explained(app, async () => {
      const dialog = '[data-part="gamepad-mapping"]';
      const add = `${dialog} [data-capture="RMagnaSave"]`;
      const prompt = async () => (await driver().findElements({ css: '[data-part="button-capture"]' })).length > 0;
      const focused = () =>
        driver().executeScript(
          `const el = document.activeElement;
           const rect = el.getBoundingClientRect();
           return { text: el.textContent.trim(), data: { ...el.dataset }, shown: rect.width > 0 && rect.height > 0 };`,
        );
      await driver().executeScript("document.querySelector(arguments[0]).focus()", add);
      await driver().actions().sendKeys(Key.ENTER).perform();
      const at = await waitFor("the focus on the capture's cancel button", async () => {
        const now = await focused();
        return "captureCancel" in now.data ? now : undefined;
      });
      assert.deepEqual([at.text, at.shown], ["Annuler", true]);
      // A focus the capture moves shows the ring, as every scripted focus does.
      assert.equal("focusRing" in at.data, true, "no ring on Annuler");
      await screenshot(driver(), "gamepad-capture-cancel-focus-fr");
      await driver().actions().sendKeys(Key.ENTER).perform();
      await waitFor("the capture to end", async () => !(await prompt()));
      const back = await waitFor("the focus back on the action's button", async () => {
        const now = await focused();
        return now.data.capture === "RMagnaSave" ? now : undefined;
      });
      assert.equal("focusRing" in back.data, true, "no ring on the action's button");
      await screenshot(driver(), "gamepad-capture-ended-focus-fr");
      assert.equal((await driver().findElements({ css: dialog })).length, 1, "the dialog closed");
      // A press after the capture was left binds nothing.
      await pads.press("p1", "North");
      await pads.release("p1", "North");
      assert.equal(await textOf(driver(), `${dialog} [data-action-row="RMagnaSave"] [data-part="bindings"]`), "Non assigné");
    }));

  it("names each action's add and remove-all buttons after the action", () =>
    explained(app, async () => {
      const rows = await driver().executeScript(
        `return [...document.querySelectorAll('[data-part="gamepad-mapping"] [data-action-row]')].map((row) => ({
           label: row.querySelector(':scope > span').textContent.trim(),
           names: [...row.querySelectorAll(':scope > button')].map((button) => button.getAttribute('aria-label')),
         }));`,
      );
      assert.ok(rows.length >= 13, `${rows.length} action rows`);
      for (const { label, names } of rows) {
        assert.deepEqual(names, [`Ajouter un bouton pour ${label}`, `Tout retirer pour ${label}`]);
      }
      const all = rows.flatMap((row) => row.names);
      assert.equal(new Set(all).size, all.length, "two buttons share a name");
    }));

  it("diagnoses the pad: a live press with its lookup, and the report", () =>
    explained(app, async () => {
      const dialog = '[data-part="gamepad-mapping"]';
      const panel = '[data-part="gamepad-diagnostics"]';
      // From the dialog the capture run left open.
      await click(driver(), `${dialog} [data-action="diagnose"]`);
      const report = () =>
        driver().executeScript(
          `return document.querySelector('${panel} [data-part="report"]')?.textContent ?? '';`,
        );
      await waitFor("the pad in the report", async () =>
        (await report()).includes(`- Xbox 360 Controller | uuid=${guid} | guid=${guid} | ordinal=0`),
      );
      assert.match(await report(), /mapping=true lookup=true mappedActions=\[[^\]]*LMagnaSave/);

      await click(driver(), `${panel} [data-action="live-listen"]`);
      await waitFor("the live listen", async () =>
        !(await driver().findElement({ css: `${panel} [data-action="live-listen"]` }).isEnabled()),
      );
      // The left flipper has a scan code in the ini; no game runs, so nothing is injected.
      await pads.press("p1", "LeftTrigger");
      await pads.release("p1", "LeftTrigger");
      const line = await waitFor(
        "the live press",
        async () => (await textOf(driver(), `${panel} [data-part="live-inputs"] li`)) || undefined,
      );
      assert.equal(line, `LeftTrigger @ ${guid.slice(0, 12)}… lookup=true inject=false`);
      await waitFor("the press in the report", async () =>
        (await report()).includes(`- ${guid} LeftTrigger lookupHit=true injectAttempted=false`),
      );
      await screenshots(driver(), "settings-gamepad-diagnostics");

      // Saved under the proposed name, in the folder the save dialog opens on.
      await click(driver(), `${panel} [data-action="save-report"]`);
      await confirmMessage(app, "Enregistrer le rapport de diagnostic");
      const saved = await waitFor("the saved report", async () =>
        (await readdir(workDir)).find((name) => /^tavrix-gamepad-diagnostics-\d{4}(-\d{2}){5}\.txt$/.test(name)),
      );
      assert.equal(await readFile(path.join(workDir, saved), "utf8"), await report());
    }));
});
