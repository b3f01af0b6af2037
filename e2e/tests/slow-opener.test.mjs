// An opener that counts as started and fails later (xdg-open with no browser on a busy machine):
// the sign-in's address to copy is there from the start of the wait, and stays once it failed.
import assert from "node:assert/strict";
import { chmod, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, waitFor } from "../harness.mjs";
import { click, screenshots, startService, startWithBrowser, textOf } from "./boot-support.mjs";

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
    `#!/bin/sh\necho "started $1" >> '${record}'\nsleep 2.5\necho ended >> '${record}'\nexit 4\n`,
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
      await waitFor("the opener to fail", async () => (await opener.lines()).includes("ended"), { timeoutMs: 15_000 });
      assert.deepEqual((await opener.lines())[0], `started ${address}`);
      assert.equal(await shownValue(), address);
      assert.equal(
        await textOf(driver, '[data-action="connect"]'),
        "En attente de la connexion dans le navigateur…",
      );
      await screenshots(driver, "slow-opener-2-after-failure");
    }));
});
