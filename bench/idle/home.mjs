// Home signed in against the development world, and the real X pointer moved over a window,
// for the benchmarks that measure the program there.
import { run, waitFor } from "../../e2e/harness.mjs";
import { pathname, restartAttached, vpxFolderSettings } from "../../e2e/tests/boot-support.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Restarts the program signed in with a key the world issued, its tour done and the world's VPX
// folder set up, and waits for home and its feed; returns the WebDriver session.
export async function signInToHome(app, world) {
  const settings = {
    isFirstRun: false,
    apiKey: world.service.issueApiKey("bench"),
    hasCompletedAppTour: true,
    vpx_is_standalone: true,
    ...vpxFolderSettings(world.folders.vpx),
  };
  const session = await restartAttached(app, settings, { device_id: "bench" });
  const { driver } = session;
  await waitFor("the home page", async () => (await pathname(driver)) === "/main/home", { timeoutMs: 60_000 });
  await waitFor("the feed", async () => (await driver.findElements({ css: "[data-feed-card]" })).length > 0, {
    timeoutMs: 30_000,
  });
  return session;
}

// Along a line below home's hero (over it the slide timer pauses).
export const belowHero = (step) => [200 + (step % 40) * 10, 600];

// Moves the pointer twice a second, as a player looking about does (xdotool's own work is in no
// figure); `at(step)` gives each move's point in the window. The function returned stops the
// moves once the last one is done.
export function movePointer(env, windowId, at = belowHero) {
  let moving = true;
  const done = (async () => {
    for (let step = 0; moving; step += 1) {
      const [x, y] = at(step);
      await run("xdotool", ["mousemove", "--window", String(windowId), String(x), String(y)], { env });
      await sleep(500);
    }
  })();
  return async () => {
    moving = false;
    await done;
  };
}
