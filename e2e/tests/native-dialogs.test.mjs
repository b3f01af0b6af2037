// The native dialogs on a laptop's 1366×768 screen: the set-up wizard's file chooser and a
// message dialog fit the screen and sit centred on the program's window, in both languages; a
// chooser's own words (read in the accessibility tree) follow the page's language.
// The wizard is reached with no xdg-open on the PATH: the sign-in page's address is shown to
// be opened by hand while the program waits for the registration.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { readTree } from "../atspi.mjs";
import { explained, run, startApp, waitFor } from "../harness.mjs";
import {
  choosePath,
  click,
  layOutVpx,
  screenshot,
  setLocale,
  startService,
  startWithoutBrowser,
  textOf,
  windowId,
} from "./boot-support.mjs";
import { bootSignedIn, settingsTab } from "./settings-support.mjs";
import { readXwd, screenPicture } from "./xwd-picture.mjs";

const screen = { width: 1366, height: 768 };

const step = (driver, name) =>
  waitFor(
    `the wizard's ${name} step`,
    async () => (await driver.findElements({ css: `[data-view="SetupView"][data-step="${name}"]` })).length > 0,
    { timeoutMs: 30_000 },
  );

// The window's place and size on the screen.
async function geometry(app, id) {
  const done = await run("xdotool", ["getwindowgeometry", "--shell", id], { env: app.env });
  assert.equal(done.code, 0, done.stderr);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(done.stdout)?.[1]);
  return { x: value("X"), y: value("Y"), width: value("WIDTH"), height: value("HEIGHT") };
}

// The mean brightness (0-255) of a window's area on the screen, read from Xvfb's framebuffer.
async function brightness(framebufferDir, box) {
  const picture = readXwd(await readFile(path.join(framebufferDir, "Xvfb_screen0")));
  let sum = 0;
  let count = 0;
  for (let y = box.y; y < box.y + box.height; y += 2) {
    for (let x = box.x; x < box.x + box.width; x += 2) {
      const [r, g, b] = picture.rgb(x, y);
      sum += 0.2126 * r + 0.7152 * g + 0.0722 * b;
      count += 1;
    }
  }
  return sum / count;
}

const centre = (box) => ({ x: box.x + box.width / 2, y: box.y + box.height / 2 });

function assertFitsAndCentred(dialog, main, what) {
  assert.ok(dialog.x >= 0 && dialog.y >= 0, `${what} starts on screen: ${JSON.stringify(dialog)}`);
  assert.ok(
    dialog.x + dialog.width <= screen.width && dialog.y + dialog.height <= screen.height,
    `${what} ends on screen: ${JSON.stringify(dialog)}`,
  );
  const [a, b] = [centre(dialog), centre(main)];
  assert.ok(Math.abs(a.x - b.x) <= 2 && Math.abs(a.y - b.y) <= 2, `${what} centred on ${JSON.stringify(main)}: ${JSON.stringify(dialog)}`);
}

async function pressIn(app, id, key) {
  const done = await run("xdotool", ["windowfocus", "--sync", id, "key", "--clearmodifiers", key], { env: app.env });
  assert.equal(done.code, 0, done.stderr);
}

const closed = (app, title) =>
  waitFor(`the dialog "${title}" to close`, async () =>
    (await run("xdotool", ["search", "--onlyvisible", "--name", `^${title.replace(/[.()]/g, "\\$&")}$`], { env: app.env }))
      .code !== 0,
  );

describe("native dialogs on a 1366×768 screen", () => {
  let service;
  let app;
  let framebufferDir;

  before(async () => {
    framebufferDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-e2e-screen-"));
    service = await startService();
    app = await startWithoutBrowser({ screen: { size: `${screen.width}x${screen.height}`, framebufferDir } });
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    if (framebufferDir) await rm(framebufferDir, { recursive: true, force: true });
  });

  it("shows the sign-in address without a browser, then fits the wizard's dialogs to the screen", () =>
    explained(app, async () => {
      const { driver } = app;
      const main = await geometry(app, await windowId(app, "Tavrix"));
      await step(driver, "welcome");
      await click(driver, '[data-action="next"]');
      await step(driver, "account");
      await waitFor("the connect button", async () => (await textOf(driver, '[data-action="connect"]')) === "Se connecter");
      await click(driver, '[data-action="connect"]');

      // No browser to open: the page's address, in the page's language, to open by hand.
      const token = service.lastDeviceToken();
      const shown = await waitFor("the address to open by hand", async () =>
        driver.executeScript("return document.querySelector('[data-field=\"unopened-address\"]')?.value ?? null").then((value) => value ?? undefined),
      );
      assert.equal(shown, `${service.url}/fr/account/device/register?token=${token}`);
      assert.equal(
        await textOf(driver, '[data-action="connect"]'),
        "En attente de la connexion dans le navigateur…",
      );
      for (const locale of ["en", "fr"]) {
        await setLocale(driver, locale);
        await screenshot(driver, `native-dialogs-1-address-${locale}`);
      }
      // The player opened it by hand and signed in: the waiting program moves on.
      service.registerDevice(token);
      await step(driver, "configuration");

      await click(driver, '[data-action="use-existing"]');
      for (const [locale, title] of [
        ["fr", "Exécutable de Visual Pinball X (VPinballX64.exe)"],
        ["en", "Visual Pinball X executable (VPinballX64.exe)"],
      ]) {
        await setLocale(driver, locale);
        await click(driver, '[data-browse="vpxBaseDir"]');
        const id = await windowId(app, title);
        const chooser = await geometry(app, id);
        assertFitsAndCentred(chooser, main, `the file chooser (${locale})`);
        await screenPicture(framebufferDir, `native-dialogs-2-file-chooser-${locale}`);
        // Dark, as the page around it.
        const light = await brightness(framebufferDir, chooser);
        assert.ok(light < 100, `the file chooser is dark (${locale}): mean brightness ${light.toFixed(0)}`);
        await pressIn(app, id, "Escape");
        await closed(app, title);
      }

      // With VPinballX64.exe chosen, the tables chooser opens beside it: Enter takes that folder.
      const vpx = path.join(app.dirs.base, "vpx-choosers");
      await layOutVpx(vpx);
      await setLocale(driver, "fr");
      await click(driver, '[data-browse="vpxBaseDir"]');
      await choosePath(app, "Exécutable de Visual Pinball X (VPinballX64.exe)", path.join(vpx, "VPinballX64.exe"));
      const field = (key) =>
        driver.executeScript(`return document.querySelector('[data-field="${key}"]')?.value ?? null`);
      await waitFor("the chosen executable", async () => (await field("vpxBaseDir")) === path.join(vpx, "VPinballX64.exe"));
      await click(driver, '[data-browse="vpxTablesDir"]');
      const tablesChooser = await windowId(app, "Dossier des tables");
      await screenPicture(framebufferDir, "native-dialogs-3-tables-chooser-fr");
      await pressIn(app, tablesChooser, "Return");
      await closed(app, "Dossier des tables");
      assert.equal(await waitFor("the tables folder", async () => (await field("vpxTablesDir")) || undefined), vpx);
      // Among the recent files nothing is selected: a folder typed there is still accepted.
      const typed = path.join(app.dirs.base, "typed-tables");
      await mkdir(typed);
      await click(driver, '[data-browse="vpxTablesDir"]');
      await pressIn(app, await windowId(app, "Dossier des tables"), "alt+r");
      await choosePath(app, "Dossier des tables", typed);
      await waitFor("the typed tables folder", async () => (await field("vpxTablesDir")) === typed);
      await click(driver, '[data-action="close-modal"]');

      // A message dialog, as the notices show them.
      await driver.executeScript(
        "window.__TAVRIX__.invoke('plugin:dialog|message', { message: arguments[0], title: 'Tavrix', kind: 'error' }); return null;",
        "Votre installation est invalide, veuillez vérifier les chemins des fichiers.",
      );
      const message = await waitFor("the message dialog", async () => {
        const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Tavrix$"], { env: app.env });
        const ids = found.stdout.trim().split("\n").filter((line) => line !== "");
        return ids.length >= 2 ? ids : undefined;
      });
      const boxes = await Promise.all(message.map((id) => geometry(app, id)));
      const dialog = boxes.find((box) => box.width < main.width || box.height < main.height);
      assert.ok(dialog, `a message dialog among ${JSON.stringify(boxes)}`);
      assertFitsAndCentred(dialog, main, "the message dialog");
      await screenPicture(framebufferDir, "native-dialogs-2-message-fr");
      const light = await brightness(framebufferDir, dialog);
      assert.ok(light < 100, `the message dialog is dark: mean brightness ${light.toFixed(0)}`);
    }));
});

describe("a file chooser's own words", () => {
  let service;
  let app;
  let session;
  const driver = () => session?.driver ?? app.driver;

  before(async () => {
    service = await startService();
    app = await startApp({ accessibility: true });
    ({ session } = await bootSignedIn(app, service, "[Player]\r\n"));
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
  });

  it("words GTK's own labels of the chooser in the page's language, switched while the program runs", () =>
    explained(app, async () => {
      await settingsTab(driver(), "controls");
      await click(driver(), '[data-action="configure-gamepad"]');
      await click(driver(), '[data-part="gamepad-mapping"] [data-action="diagnose"]');
      const save = '[data-part="gamepad-diagnostics"] [data-action="save-report"]';
      await waitFor("the report to save", async () =>
        driver().executeScript("const b = document.querySelector(arguments[0]); return b !== null && !b.disabled;", save),
      );
      const normal = (text) => text.replace(/[\s\u00a0\u202f]+/g, " ").trim();
      for (const [locale, title, words] of [
        ["fr", "Enregistrer le rapport de diagnostic", ["Autres emplacements", "Nom :"]],
        ["en", "Save the diagnostics report", ["Other Locations", "Name:"]],
        ["fr", "Enregistrer le rapport de diagnostic", ["Autres emplacements", "Nom :"]],
      ]) {
        await setLocale(driver(), locale);
        await click(driver(), save);
        const id = await windowId(app, title);
        let names = [];
        try {
          await waitFor(`the chooser's own words in ${locale}`, async () => {
            names = (await readTree(app)).map((node) => normal(node.name));
            return words.every((word) => names.includes(word));
          }, { timeoutMs: 20_000, intervalMs: 500 });
        } catch (error) {
          const seen = [...new Set(names)].filter((name) => name !== "" && name.length < 40).slice(0, 80);
          throw new Error(`${error.message}; names seen: ${JSON.stringify(seen)}`);
        }
        await pressIn(app, id, "Escape");
        await closed(app, title);
      }
    }));
});
