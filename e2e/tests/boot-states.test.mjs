// Later starts in the real program: the service out of reach, then back, and Retry; the
// service in maintenance during the boot, then back; a VPX installation that moved, mended
// in the set-up wizard with the paths chosen in the file dialogs.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, waitFor } from "../harness.mjs";
import { auditState } from "./axe-support.mjs";
import { focusOf } from "./focus-support.mjs";
import {
  attachAfterRestart,
  buildFrameworkPackage,
  choosePath,
  click,
  confirmMessage,
  fakeBrowser,
  layOutVpx,
  pageState,
  pathname,
  readJson,
  screenshots,
  seedAndRestart,
  setLocale,
  seedSettings,
  sessionEnds,
  startService,
  startWithBrowser,
  textOf,
  vpxFolderSettings,
} from "./boot-support.mjs";

describe("boot states", () => {
  let service;
  let app;
  let session;
  let folder;
  let apiKey;
  let browser;

  const driver = () => session?.driver ?? app.driver;

  const atPath = (wanted, timeoutMs = 30_000) =>
    waitFor(`the page ${wanted}`, async () => (await pathname(driver())) === wanted, { timeoutMs });

  // Writes the settings, restarts, and follows the program into its next run.
  async function restartWith(settings, storage) {
    await seedAndRestart(driver(), settings, storage);
    await session?.stop();
    await app.endSession().catch(() => undefined);
    session = await attachAfterRestart(app);
  }

  const bootState = () =>
    driver().executeScript(
      "const view = document.querySelector('[data-view=\"BootView\"]'); return view ? view.dataset.bootState : null;",
    );

  before(async () => {
    service = await startService({
      framework: {
        version: 4,
        vpinmameVersion: "3.6.0",
        zentoloVersion: null,
        bytes: await buildFrameworkPackage("/dev/null"),
      },
    });
    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    apiKey = service.issueApiKey("e2e-host");
    // A first start lands on the wizard; what an earlier run left is written from there.
    await atPath("/setup");
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await browser?.remove();
  });

  const registered = () => ({
    isFirstRun: false,
    apiKey,
    vpx_is_standalone: true,
    ...vpxFolderSettings(folder),
  });

  it("shows the unreachable service with Retry, and boots once it is back", () =>
    explained(app, async () => {
      service.setHealthy("hang");
      await restartWith(registered(), { device_id: "e2e-host" });
      await waitFor("the server check under the spinner", async () =>
        (await textOf(driver(), "[data-boot-message]")) ===
        "Vérification de la connexion au serveur...",
      );
      assert.equal(await bootState(), "loading");
      await screenshots(driver(), "boot-1-loading");

      // The health request gives up after its time-out.
      await waitFor("the error", async () => (await bootState()) === "error", { timeoutMs: 30_000 });
      assert.equal(
        await textOf(driver(), "[data-boot-error] p"),
        "Impossible de se connecter au serveur, l'application ne peut pas démarrer.",
      );
      // The error screen gives the focus to Retry, described by the error, not to the brand.
      await waitFor("the focus on Retry", async () => (await focusOf(driver())) === "page:retry");
      assert.equal(
        await driver().executeScript(
          "return document.getElementById(document.activeElement.getAttribute('aria-describedby'))?.textContent.trim()",
        ),
        "Impossible de se connecter au serveur, l'application ne peut pas démarrer.",
      );
      await screenshots(driver(), "boot-2-server-unreachable");
      assert.deepEqual(await auditState(driver(), "boot error", setLocale), []);

      service.setHealthy(true);
      const before = service.requests.filter((r) => r.path === "/api/v1/__health").length;
      await click(driver(), '[data-action="retry"]');
      await atPath("/main/home");
      assert.ok(service.requests.filter((r) => r.path === "/api/v1/__health").length > before);
      const state = await pageState(driver(), "appState");
      assert.equal(state.isBooted, true);
      assert.equal(state.userProfile.id, 7);
    }));

  it("waits out a maintenance that is on during the boot", () =>
    explained(app, async () => {
      service.setMaintenance(true, "Mise à jour des serveurs, retour vers 14 h.");
      await restartWith({});
      await waitFor("the maintenance panel", async () => (await bootState()) === "maintenance");
      assert.match(
        await textOf(driver(), "[data-boot-maintenance]"),
        /Mise à jour des serveurs, retour vers 14 h\./,
      );
      await screenshots(driver(), "boot-3-maintenance");
      const checks = () => service.requests.filter((r) => r.path === "/api/v1/__maintenance").length;
      const seen = checks();

      service.setMaintenance(false);
      // The boot checks again every 30 s.
      await atPath("/main/home", 45_000);
      assert.ok(checks() > seen);
      assert.equal((await pageState(driver(), "maintenanceMode")).isMaintenanceActive, false);
    }));

  it("sends a device without a key to the login, and boots once it is registered", () =>
    explained(app, async () => {
      await restartWith({ apiKey: null });
      await atPath("/login");
      await waitFor("the connect button", async () =>
        (await textOf(driver(), '[data-action="connect"]')) === "Se connecter",
      );
      await screenshots(driver(), "boot-4-login");
      await click(driver(), '[data-action="connect"]');
      const token = service.lastDeviceToken();
      await waitFor("the registration page in the browser", async () =>
        (await browser.opened()).at(-1)?.endsWith(`token=${token}`),
      );
      // Registered on the site; the 1 s status check finds it without a link.
      service.registerDevice(token);
      await atPath("/main/home");
      const stored = await readJson(path.join(app.dirs.config, app.settings.identifier, "app.json"));
      assert.equal(stored.apiKey, Array.from(service.state.apiKeys.keys()).at(-1));
    }));

  it("opens the wizard at the VPX step when the installation moved, and takes new paths", () =>
    explained(app, async () => {
      const moved = path.join(app.dirs.base, "moved");
      await layOutVpx(moved);
      await restartWith({
        ...registered(),
        vpx_is_standalone: false,
        vpx_base_dir: path.join(app.dirs.base, "gone", "VPinballX64.exe"),
      });
      // The Part's error dialog first; OK goes on to the wizard instead of ending the program.
      await confirmMessage(app, "Erreur");
      await atPath("/setup?step=configuration");
      await click(driver(), '[data-action="use-existing"]');
      const fields = [
        ["vpxBaseDir", "Exécutable de Visual Pinball X (VPinballX64.exe)", path.join(moved, "VPinballX64.exe")],
        ["vpxVpmDir", "Programme d’installation de VPinMAME (Setup64.exe)", path.join(moved, "VPinMAME", "Setup64.exe")],
        ["vpxTablesDir", "Dossier des tables", path.join(moved, "Tables")],
        ["vpxRomsDir", "Dossier des ROMs", path.join(moved, "VPinMAME", "roms")],
      ];
      for (const [field, title, chosen] of fields) {
        await click(driver(), `[data-browse="${field}"]`);
        await choosePath(app, title, chosen);
        await waitFor(`the ${field} field`, async () =>
          (await driver().findElement({ css: `[data-field="${field}"]` }).getAttribute("value")) === chosen,
        );
      }
      await screenshots(driver(), "setup-3-existing-installation-filled");
      await click(driver(), '[data-action="validate"]');
      await waitFor("the graphics step", async () =>
        (await driver().findElements({ css: '[data-view="SetupView"][data-step="graphics"]' })).length > 0,
      );
      const stored = await readJson(path.join(app.dirs.config, app.settings.identifier, "app.json"));
      assert.equal(stored.vpx_base_dir, fields[0][2]);
      assert.equal(stored.vpx_vpm_dir, fields[1][2]);
      assert.equal(stored.vpx_tables_dir, fields[2][2]);
      assert.equal(stored.vpx_roms_dir, fields[3][2]);
      assert.equal(stored.vpx_is_standalone, false);
    }));

  // Last: it ends the program.
  it("has isFirstRun false and the paths on disk when killed right after the restart", () =>
    explained(app, async () => {
      await click(driver(), '[data-part="graphics-wizard"] [data-action="finish"]');
      await waitFor("the finish step", async () =>
        (await driver().findElements({ css: '[data-view="SetupView"][data-step="finish"]' })).length > 0,
      );
      // As on a first run: only the wizard's last write ends it.
      await seedSettings(driver(), { isFirstRun: true });
      await click(driver(), '[data-action="restart"]');
      await sessionEnds(driver());
      process.kill(app.programPid, "SIGKILL");
      await app.programExited(10_000);
      const stored = await readJson(path.join(app.dirs.config, app.settings.identifier, "app.json"));
      assert.equal(stored.isFirstRun, false);
      assert.equal(stored.vpx_base_dir, path.join(app.dirs.base, "moved", "VPinballX64.exe"));
    }));
});
