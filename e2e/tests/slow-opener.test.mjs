// An opener that counts as started and fails later (xdg-open with no browser on a busy machine):
// the sign-in's address to copy is there from the start of the wait, and stays once it failed;
// every other address and folder shows nothing while the opener runs and its copy once it failed.
import assert from "node:assert/strict";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, waitFor } from "../harness.mjs";
import { click, screenshots, startService, startWithBrowser, textOf } from "./boot-support.mjs";
import { bootSignedIn, settingsTab } from "./settings-support.mjs";

const step = (driver, name) =>
  waitFor(
    `the wizard's ${name} step`,
    async () => (await driver.findElements({ css: `[data-view="SetupView"][data-step="${name}"]` })).length > 0,
    { timeoutMs: 30_000 },
  );

// An xdg-open that records its start, fails after 2.5 s and records that too.
async function slowFailingOpener() {
  const bin = await mkdtemp(path.join(os.tmpdir(), "tavrix-e2e-slow-opener-"));
  const record = path.join(bin, "record.txt");
  await writeFile(
    path.join(bin, "xdg-open"),
    `#!/bin/sh\necho "started $1" >> '${record}'\nsleep 2.5\necho "ended $1" >> '${record}'\nexit 4\n`,
  );
  await chmod(path.join(bin, "xdg-open"), 0o755);
  return {
    bin,
    lines: async () => (await readFile(record, "utf8").catch(() => "")).split("\n").filter((l) => l !== ""),
    remove: () => rm(bin, { recursive: true, force: true }),
  };
}

describe("an opener that fails after it counted as started", () => {
  let service;
  let app;
  let opener;

  before(async () => {
    service = await startService();
    opener = await slowFailingOpener();
    app = await startWithBrowser(opener);
  });

  after(async () => {
    await app?.stop();
    await service?.close();
    await opener?.remove();
  });

  it("leaves the sign-in's address to copy shown from the start of the wait", () =>
    explained(app, async () => {
      const { driver } = app;
      await step(driver, "welcome");
      await click(driver, '[data-action="next"]');
      await step(driver, "account");
      await waitFor("the connect button", async () => (await textOf(driver, '[data-action="connect"]')) === "Se connecter");
      await click(driver, '[data-action="connect"]');
      const address = `${service.url}/fr/account/device/register?token=${service.lastDeviceToken()}`;
      const shownValue = () =>
        driver.executeScript("return document.querySelector('[data-field=\"unopened-address\"]')?.value ?? null");

      const shown = await waitFor("the address to copy", async () => (await shownValue()) ?? undefined);
      assert.equal(shown, address);
      assert.equal(
        await textOf(driver, '[data-part="address-message"]'),
        "Si le navigateur ne s’ouvre pas, copiez cette adresse et ouvrez-la dans votre navigateur :",
      );
      await screenshots(driver, "slow-opener-1-waiting");
      // The opener fails long after the program stopped waiting for it: the address stays.
      await waitFor("the opener to fail", async () => (await opener.lines()).includes(`ended ${address}`), {
        timeoutMs: 15_000,
      });
      assert.deepEqual((await opener.lines())[0], `started ${address}`);
      assert.equal(await shownValue(), address);
      assert.equal(
        await textOf(driver, '[data-action="connect"]'),
        "En attente de la connexion dans le navigateur…",
      );
      await screenshots(driver, "slow-opener-2-after-failure");
    }));
});

// The page-wide dialog's kind and what it holds, or null while it is not shown.
const unopenedDialog = (driver) =>
  driver.executeScript(`const dialog = document.querySelector('[data-part="unopened-address-dialog"]');
    return dialog === null ? null : {
      kind: dialog.getAttribute('data-kind'),
      value: dialog.querySelector('[data-field="unopened-address"]')?.value ?? null,
      detail: dialog.querySelector('[data-part="unopened-detail"]')?.textContent.trim() ?? null,
    };`);

const helpUrl = "http://127.0.0.1:27614/help";

describe("every opener failure reaches the player, however late", () => {
  let service;
  let app;
  let session;
  let opener;
  let folder;

  before(async () => {
    service = await startService();
    opener = await slowFailingOpener();
    app = await startWithBrowser(opener);
    ({ session } = await bootSignedIn(app, service, "[Player]\n"));
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await opener?.remove();
  });

  // Clicks, checks nothing is shown while the opener runs, and resolves once it failed.
  async function clickAndOutwait(css, target) {
    const { driver } = session;
    await driver.executeScript("document.querySelector('[data-part=\"unopened-address-dialog\"] [data-action=\"close-modal\"]')?.click()");
    await click(driver, css);
    await waitFor(`the opener to start on ${target}`, async () => (await opener.lines()).includes(`started ${target}`), {
      timeoutMs: 15_000,
    });
    if (!(await opener.lines()).includes(`ended ${target}`)) assert.equal(await unopenedDialog(driver), null);
    await waitFor(`the opener to fail on ${target}`, async () => (await opener.lines()).includes(`ended ${target}`), {
      timeoutMs: 15_000,
    });
    return waitFor("the dialog after the failure", async () => (await unopenedDialog(driver)) ?? undefined);
  }

  it("shows the help address to copy once the home tile's browser failed", () =>
    explained(app, async () => {
      const shown = await clickAndOutwait('[data-home-tile="help"]', helpUrl);
      assert.deepEqual(shown, { kind: "failed", value: helpUrl, detail: null });
      await screenshots(session.driver, "slow-opener-3-help-failed");
    }));

  it("shows the sidebar's help address only once the browser failed", () =>
    explained(app, async () => {
      const before = (await opener.lines()).filter((l) => l === `ended ${helpUrl}`).length;
      const { driver } = session;
      await driver.executeScript("document.querySelector('[data-part=\"unopened-address-dialog\"] [data-action=\"close-modal\"]')?.click()");
      await click(driver, '[data-nakama-sidebar] [data-action="help"]');
      assert.equal(await unopenedDialog(driver), null);
      await waitFor("the second help opener to fail", async () =>
        (await opener.lines()).filter((l) => l === `ended ${helpUrl}`).length > before,
        { timeoutMs: 15_000 },
      );
      const shown = await waitFor("the dialog after the failure", async () => (await unopenedDialog(driver)) ?? undefined);
      assert.deepEqual(shown, { kind: "failed", value: helpUrl, detail: null });
    }));

  it("shows the VPX folder to copy with the error once the file manager failed", () =>
    explained(app, async () => {
      await settingsTab(session.driver, "framework");
      const shown = await clickAndOutwait('[data-action="open-framework"]', folder);
      assert.deepEqual(shown, {
        kind: "folder",
        value: folder,
        detail: "Impossible d'ouvrir l'explorateur : xdg-open exited with code 4",
      });
      assert.equal(await session.driver.executeScript("return document.querySelector('[data-action=\"open-framework\"]').disabled"), false);
      await screenshots(session.driver, "slow-opener-4-folder-failed");
    }));
});
