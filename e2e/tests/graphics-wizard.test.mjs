// The graphics wizard in the real program: it reaches its step through a moved installation
// mended in the set-up wizard, then chooses the cabinet view, drags the HUD, and writes its
// keys into a hand-written VPinballX.ini through the native side, every other byte kept.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { explained, repoRoot, startApp, waitFor } from "../harness.mjs";
import {
  attachAfterRestart,
  choosePath,
  click,
  confirmMessage,
  layOutVpx,
  pathname,
  readJson,
  screenshots,
  seedAndRestart,
  startService,
} from "./boot-support.mjs";

// BOM, CRLF, comments, values holding ";" and "#", a key without value, empty and
// duplicate sections: the page's own editor fixture.
const handWritten = path.join(repoRoot, "frontend", "src", "vpx-ini", "fixtures", "every-case.ini");

describe("graphics wizard", () => {
  let service;
  let app;
  let session;

  const driver = () => session?.driver ?? app.driver;

  before(async () => {
    service = await startService();
    app = await startApp();
    await waitFor("the first start's wizard", async () => (await pathname(app.driver)) === "/setup", {
      timeoutMs: 30_000,
    });
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
  });

  it("writes the cabinet keys into VPinballX.ini and the dragged HUD into the layout", () =>
    explained(app, async () => {
      const folder = path.join(app.dirs.base, "vpx");
      await layOutVpx(folder);
      const iniFile = path.join(app.dirs.config, "VPinballX", "VPinballX.ini");
      const original = await readFile(handWritten, "utf8");
      await mkdir(path.dirname(iniFile), { recursive: true });
      await writeFile(iniFile, original);

      // A VPX executable that moved: the boot opens the wizard at the VPX step.
      await seedAndRestart(
        app.driver,
        {
          isFirstRun: false,
          apiKey: service.issueApiKey("e2e-host"),
          vpx_base_dir: path.join(app.dirs.base, "gone", "VPinballX64.exe"),
          vpx_tables_dir: path.join(folder, "Tables"),
          vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
          vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
        },
        { device_id: "e2e-host" },
      );
      await app.endSession().catch(() => undefined);
      session = await attachAfterRestart(app);
      await confirmMessage(app, "Erreur");
      await waitFor("the VPX step", async () => (await pathname(driver())) === "/setup?step=configuration", {
        timeoutMs: 30_000,
      });
      await click(driver(), '[data-action="use-existing"]');
      await click(driver(), '[data-browse="vpxBaseDir"]');
      await choosePath(
        app,
        "Exécutable de Visual Pinball X (VPinballX64.exe)",
        path.join(folder, "VPinballX64.exe"),
      );
      await click(driver(), '[data-action="validate"]');

      const wizard = '[data-part="graphics-wizard"]';
      await waitFor("the graphics wizard to load", async () =>
        (await driver().findElements({ css: `${wizard}:not([aria-busy="true"])` })).length > 0,
      );
      await click(driver(), `${wizard} [data-view-mode="cabinet"]`);
      await screenshots(driver(), "graphics-1-cabinet");
      await click(driver(), `${wizard} [data-action="next"]`);
      await waitFor("the layout step", async () =>
        (await driver().findElements({ css: `${wizard}[data-step="layout"]` })).length > 0,
      );

      // Dragged past the preview's bottom right corner: the HUD sits bottom right.
      const hud = await driver().findElement({ css: `${wizard} [data-box="hud"]` });
      const preview = await driver().findElement({ css: `${wizard} [data-part="layout-preview"]` });
      const [box, area] = [await hud.getRect(), await preview.getRect()];
      await driver()
        .actions({ async: true })
        .move({ origin: hud })
        .press()
        .move({ origin: hud, x: 10, y: 10 })
        .move({
          origin: "viewport",
          x: Math.round(area.x + area.width + 40),
          y: Math.round(area.y + area.height + 20),
        })
        .release()
        .perform();
      // Its 20 px margin is a few pixels at the preview's scale.
      await waitFor("the HUD at the bottom right", async () => {
        const moved = await hud.getRect();
        return moved.y > box.y && area.x + area.width - (moved.x + moved.width) < 8 &&
          area.y + area.height - (moved.y + moved.height) < 8;
      });
      // From the keyboard: the DMD box takes the focus and the arrows move it, Shift further.
      const dmd = `${wizard} [data-box="dmd"]`;
      const dmdAt = () =>
        driver().executeScript(
          "const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect(); return { focused: document.activeElement === el, x: r.x, y: r.y };",
          dmd,
        );
      await driver().executeScript("document.querySelector(arguments[0]).focus()", dmd);
      const start = await dmdAt();
      assert.equal(start.focused, true, "the DMD box cannot take the focus");
      await driver().actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_DOWN).keyUp(Key.SHIFT).perform();
      await waitFor("the DMD box lower", async () => (await dmdAt()).y > start.y);
      const lower = await dmdAt();
      await driver().actions().sendKeys(Key.ARROW_RIGHT).perform();
      await waitFor("the DMD box further right", async () => (await dmdAt()).x > lower.x);
      await driver().actions().sendKeys(Key.ARROW_LEFT).perform();
      await driver().actions().keyDown(Key.SHIFT).sendKeys(Key.ARROW_UP).keyUp(Key.SHIFT).perform();
      await waitFor("the DMD box back", async () => {
        const back = await dmdAt();
        return Math.abs(back.x - start.x) < 0.5 && Math.abs(back.y - start.y) < 0.5;
      });
      await screenshots(driver(), "graphics-2-layout");
      await click(driver(), `${wizard} [data-action="finish"]`);
      await waitFor("the finish step", async () =>
        (await driver().findElements({ css: '[data-view="SetupView"][data-step="finish"]' })).length > 0,
      );

      // Xvfb has one 1920 x 1080 display, index 0.
      const expected = original
        .replace(
          "JoyPlungerKey = 0\r\n",
          "JoyPlungerKey = 0\r\nDisplay=0\r\nFullScreen=0\r\nWidth=1920\r\nHeight=1080\r\n",
        )
        .replace("BGSet=0\r\n", "BGSet=1\r\n");
      assert.equal(await readFile(iniFile, "utf8"), expected);
      const stored = await waitFor("the layout in app.json", async () => {
        const settings = await readJson(path.join(app.dirs.config, app.settings.identifier, "app.json"));
        return settings.cabinet_layout?.hud?.y === 1 ? settings : undefined;
      });
      assert.deepEqual(stored.cabinet_layout, {
        hud: { x: 1, y: 1, display: null },
        dmd: { x: 0, y: 0, display: null },
      });
    }));
});
