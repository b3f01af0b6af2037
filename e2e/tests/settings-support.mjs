// What the settings tests share: a program booted to the home page with a standalone VPX
// set-up and a VPinballX.ini of the test's own, and the way to a settings tab.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { waitFor } from "../harness.mjs";
import { attachAfterRestart, layOutVpx, pathname, seedAndRestart } from "./boot-support.mjs";

// The web API's record of the player these tests sign in as.
export const signedInProfile = {
  id: 7,
  uuid: "0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b",
  username: "ada",
  initials: "ADA",
  avatarUrl: null,
};

export const atPath = (driver, wanted, timeoutMs = 30_000) =>
  waitFor(`the page ${wanted}`, async () => (await pathname(driver)) === wanted, { timeoutMs });

// Writes the ini and the settings of a signed-in run, restarts and follows the program to the
// home page; resolves with the second session and the ini's path.
export async function bootSignedIn(app, service, iniText) {
  const folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
  await layOutVpx(folder);
  await writeFile(path.join(folder, "version.txt"), "4");
  const iniFile = path.join(app.dirs.config, "VPinballX", "VPinballX.ini");
  await mkdir(path.dirname(iniFile), { recursive: true });
  await writeFile(iniFile, iniText);
  await atPath(app.driver, "/setup");
  await seedAndRestart(
    app.driver,
    {
      isFirstRun: false,
      apiKey: service.issueApiKey("e2e-host"),
      hasCompletedAppTour: true,
      vpx_is_standalone: true,
      vpx_base_dir: path.join(folder, "VPinballX64.exe"),
      vpx_tables_dir: path.join(folder, "Tables"),
      vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
      vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
    },
    { device_id: "e2e-host" },
  );
  await app.endSession().catch(() => undefined);
  const session = await attachAfterRestart(app);
  await atPath(session.driver, "/main/home");
  return { session, iniFile };
}

// Opens a settings tab through the page's router, as the main view's navigation does.
export async function settingsTab(driver, tab) {
  await driver.executeScript(
    `document.getElementById('app').__vue_app__.config.globalProperties.$router.push({ name: 'main-settings', query: { tab: arguments[0] } });`,
    tab,
  );
  // A page change, as atPath: a first visit loads and lays out the whole settings page.
  await waitFor(
    `the ${tab} tab`,
    async () => (await driver.findElements({ css: `[data-part="settings"][data-tab="${tab}"]` })).length > 0,
    { timeoutMs: 30_000 },
  );
}
