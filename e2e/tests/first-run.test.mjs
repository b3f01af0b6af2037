// A first run in the real program, from the language to the home page: the device is
// registered through the site's page (the test plays the site and the browser) and
// completed by a second copy started with the device link, the framework is installed by
// its recording installer into a folder chosen in the folder dialog, the program restarts
// and boots to the home page.
import assert from "node:assert/strict";
import { mkdir, readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, waitFor } from "../harness.mjs";
import {
  attachAfterRestart,
  buildFrameworkPackage,
  choosePath,
  click,
  fakeBrowser,
  openDeepLink,
  pageState,
  pathname,
  readJson,
  screenshots,
  sessionEnds,
  startService,
  startWithBrowser,
  textOf,
} from "./boot-support.mjs";

const step = (driver, name) =>
  waitFor(
    `the wizard's ${name} step`,
    async () => (await driver.findElements({ css: `[data-view="SetupView"][data-step="${name}"]` })).length > 0,
    { timeoutMs: 30_000 },
  );

// The children of the process that have ended and wait to be collected.
async function zombieChildren(parent) {
  const zombies = [];
  for (const name of await readdir("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const stat = await readFile(`/proc/${name}/stat`, "utf8").catch(() => "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (fields[0] === "Z" && Number(fields[1]) === parent) zombies.push(Number(name));
  }
  return zombies;
}

describe("first run", () => {
  let service;
  let browser;
  let app;
  let second;
  let record;

  before(async () => {
    browser = await fakeBrowser();
    record = path.join(browser.bin, "installer-record.txt");
    service = await startService({
      framework: {
        version: 4,
        vpinmameVersion: "3.6.0",
        zentoloVersion: null,
        bytes: await buildFrameworkPackage(record),
      },
    });
    app = await startWithBrowser(browser);
  });

  after(async () => {
    await second?.stop();
    await app?.stop();
    await service?.close();
    await browser?.remove();
  });

  it("goes from the language to the home page", () =>
    explained(app, async () => {
      const { driver } = app;
      const appJson = path.join(app.dirs.config, app.settings.identifier, "app.json");

      await step(driver, "welcome");
      await screenshots(driver, "setup-1-welcome");
      // The user picks English in the language select.
      const select = await driver.findElement({ css: '[data-field="language"]' });
      await select.findElement({ css: 'option[value="en"]' }).click();
      await waitFor("the page in English", async () =>
        (await textOf(driver, '[data-action="next"]')) === "Next",
      );
      await click(driver, '[data-action="next"]');

      await step(driver, "account");
      await waitFor("the connect button", async () =>
        (await textOf(driver, '[data-action="connect"]')) === "Sign in",
      );
      await screenshots(driver, "setup-2-account", ["en", "fr"]);
      await click(driver, '[data-action="connect"]');
      const token = service.lastDeviceToken();
      const opened = await waitFor("the registration page in the browser", async () =>
        (await browser.opened()).at(-1),
      );
      assert.equal(opened, `${service.url}/en/account/device/register?token=${token}`);
      await waitFor("the waiting text", async () =>
        (await textOf(driver, '[data-action="connect"]')) === "Waiting for the sign-in in your browser…",
      );
      await screenshots(driver, "setup-2-account-waiting", ["en", "fr"]);

      // The user signs in on the site, which then opens the device link.
      service.registerDevice(token);
      const link = await openDeepLink(app, `tavrix://device/registered?token=${token}`);
      assert.equal(link.code, 0, link.stderr);

      await step(driver, "configuration");
      const claim = service.requests.find((r) => r.path === "/api/v1/device/claim-api-key");
      assert.deepEqual(JSON.parse(claim.body), {
        deviceToken: token,
        claimToken: service.state.devices.get(token).claimToken,
        deviceName: JSON.parse(service.requests.find((r) => r.path.endsWith("registration-token")).body)
          .deviceName,
      });
      const apiKey = Array.from(service.state.apiKeys.keys())[0];
      assert.equal((await readJson(appJson)).apiKey, apiKey);
      await screenshots(driver, "setup-3-configuration", ["en", "fr"]);

      await click(driver, '[data-action="use-existing"]');
      await waitFor("the existing installation form", async () =>
        (await driver.findElements({ css: '[data-browse="vpxBaseDir"]' })).length > 0,
      );
      await screenshots(driver, "setup-3-existing-installation", ["en", "fr"]);
      await click(driver, '[data-action="close-modal"]');

      await click(driver, '[data-action="install-framework"]');
      await waitFor("the framework form", async () =>
        ((await textOf(driver, '[data-field="frameworkFolder"]')) ?? null) !== null,
      );
      await screenshots(driver, "setup-3-framework", ["en", "fr"]);
      const games = path.join(app.dirs.base, "games");
      await mkdir(games, { recursive: true });
      await click(driver, '[data-browse="frameworkFolder"]');
      await choosePath(app, "Installation folder", games);
      const folder = path.join(games, "TavrixFramework");
      await waitFor("the chosen folder", async () =>
        (await driver.findElement({ css: '[data-field="frameworkFolder"]' }).getAttribute("value")) === folder,
      );
      await click(driver, '[data-action="install"]');

      await step(driver, "graphics");
      const installer = (await readFile(record, "utf8")).split("\n");
      assert.equal(installer[1], `--frameworkPath=${folder}`);
      assert.equal(await readFile(path.join(folder, "version.txt"), "utf8"), "4");
      const stored = await readJson(appJson);
      assert.equal(stored.vpx_base_dir, path.join(folder, "VPinballX64.exe"));
      assert.equal(stored.vpx_tables_dir, path.join(folder, "Tables"));
      assert.equal(stored.vpx_vpm_dir, path.join(folder, "VPinMAME", "Setup64.exe"));
      assert.equal(stored.vpx_roms_dir, path.join(folder, "VPinMAME", "roms"));
      assert.equal(stored.vpx_is_standalone, true);
      await waitFor("the graphics wizard to load", async () =>
        (await driver.findElements({ css: '[data-part="graphics-wizard"] [data-action="finish"]:enabled' }))
          .length > 0,
      );
      await screenshots(driver, "setup-4-graphics", ["en", "fr"]);
      await click(driver, '[data-part="graphics-wizard"] [data-action="finish"]');
      const saved = await waitFor("the graphics choice to be saved", async () => {
        const failed = await textOf(driver, '[data-part="graphics-wizard"] [role="alert"]');
        if (failed !== null) return `failed: ${failed}`;
        const done = await driver.findElements({ css: '[data-view="SetupView"][data-step="finish"]' });
        return done.length > 0 ? "saved" : undefined;
      });
      assert.equal(saved, "saved");
      await screenshots(driver, "setup-5-finish", ["en", "fr"]);
      await click(driver, '[data-action="restart"]');

      // The program restarts in place; a second session follows it to the home page.
      await sessionEnds(driver);
      const afterRestart = await readJson(appJson);
      assert.equal(afterRestart.isFirstRun, false);
      assert.equal(afterRestart.vpx_base_dir, path.join(folder, "VPinballX64.exe"));
      await app.endSession().catch(() => undefined);
      second = await attachAfterRestart(app);
      await waitFor("the home page after the restart", async () =>
        (await pathname(second.driver)) === "/main/home",
        { timeoutMs: 30_000 },
      );
      // The web engine's processes of the run before the restart are collected, not left as zombies.
      await waitFor("no zombie child left by the run before the restart", async () => {
        const zombies = await zombieChildren(app.programPid);
        return zombies.length === 0;
      });
      const state = await pageState(second.driver, "appState");
      assert.equal(state.isBooted, true);
      assert.equal(state.userProfile.uuid, "u-7");
      const me = service.requests.filter((r) => r.path === "/api/v1/me").at(-1);
      assert.equal(me.headers.authorization, `Bearer ${apiKey}`);
      assert.equal(typeof me.headers["x-device-id"], "string");
      assert.equal(me.headers["x-app-locale"], "en");
      assert.ok(
        service.requests.some((r) => r.path === "/api/v1/frameworks/latest"),
        "the boot checked the framework version",
      );
      assert.equal(
        service.requests.filter((r) => r.path === "/api/v1/frameworks/download").length,
        1,
        "an up-to-date framework is not downloaded again",
      );
    }));
});
