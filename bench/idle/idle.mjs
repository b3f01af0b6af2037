// CPU of the program at rest on its pages, while the pointer moves over home, during a game
// with the fake VPX and while minimised, each beside the bare WebKitGTK window measured in the
// same run:
//   node bench/idle/idle.mjs --build <build folder> [--seconds N] [--quiet N]
// The program runs against the development world (fake web API and game server on the build's
// ports, so run it in a network namespace of its own: bench/run.sh idle does). Every figure is
// the CPU time of the process and all its descendants (the fake VPX left out by its pid) over the
// window, as % of one core, with its ratio to the bare window's figure of the same run (moved over
// by the same real X pointer in the moving state) and the load average over the window; "frames"
// counts the page's running animations at the end of the window.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { withBaselineWindow } from "../baseline-window.mjs";
import { cpuPercent as measureCpu } from "../proc-cpu.mjs";
import { movePointer, signInToHome } from "./home.mjs";

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    seconds: { type: "string", default: "20" },
    // Nothing touched for this long before each window: a player at rest.
    quiet: { type: "string", default: "15" },
  },
});
if (!values.build) {
  process.stderr.write("idle: --build <build folder> is required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
const windowSeconds = Number(values.seconds);
// Every state is measured in one run: its bound grows with the window, not a test case's.
const benchLimitMs = (60 + 20 * windowSeconds) * 1000;
const quietSeconds = Number(values.quiet);
process.env.TAVRIX_PROGRAM = path.join(buildDir, "src", "tavrix");
const harness = await import("../../e2e/harness.mjs");
const boot = await import("../../e2e/tests/boot-support.mjs");
const { startDevWorld } = await import("../../e2e/dev-world/world.mjs");
const { explained, run, waitFor } = harness;
const { inStore } = boot;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const cpuPercent = (rootPid, { seconds = windowSeconds, leftOut } = {}) => measureCpu(rootPid, { seconds, leftOut });

const runningAnimations = (driver) =>
  driver.executeScript("return document.getAnimations().filter((a) => a.playState === 'running').length");

// Once no page change or finite animation runs.
const settled = (driver) =>
  waitFor(
    "the page to settle",
    () =>
      driver.executeScript(
        `return !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]') &&
           document.getAnimations().every((a) => {
             const end = a.effect?.getComputedTiming().endTime ?? 0;
             return a.playState !== 'running' || !Number.isFinite(end);
           });`,
      ),
    { timeoutMs: 60_000 },
  );

// The bare window, measured at rest in the same display, and with the pointer moving over it.
const baselineCpu = (env) =>
  withBaselineWindow(buildDir, env, [], async ({ pid, windowId }) => {
    await sleep(3000);
    const rest = await cpuPercent(pid);
    const stop = movePointer(env, windowId);
    await sleep(2000);
    const moving = await cpuPercent(pid);
    await stop();
    return { rest, moving };
  });

const rows = [];
const say = (line) => process.stdout.write(`${line}\n`);
// anchor: the bare window's figure of this run that the state compares with.
let anchors = { rest: null, moving: null };
const ratioText = (cpu, anchor) => (anchor && anchor.cpu > 0 ? `${(cpu / anchor.cpu).toFixed(1)}×` : "—");
async function measure(label, pid, driver, { quiet = quietSeconds, leftOut, anchor = "rest" } = {}) {
  await sleep(quiet * 1000);
  const { cpu, load } = await cpuPercent(pid, { leftOut });
  const frames = driver ? await runningAnimations(driver) : "-";
  rows.push({ label, cpu, frames });
  say(
    `  ${label.padEnd(34)} ${cpu.toFixed(1).padStart(6)} % of one core   ${ratioText(cpu, anchors[anchor]).padStart(7)} the bare window ${anchor === "moving" ? "(pointer moving)" : "(at rest)"}   running animations: ${frames}   load ${load}`,
  );
}
const sayBase = (label, { rest, moving }) => {
  say(`  ${label.padEnd(34)} ${rest.cpu.toFixed(1).padStart(6)} % of one core at rest, load ${rest.load}`);
  say(`  ${(label + ", pointer moving").padEnd(34)} ${moving.cpu.toFixed(1).padStart(6)} % of one core, load ${moving.load}`);
};

// A click from the page itself: a toast over the button does not take it.
const press = (driver, css) => driver.executeScript("document.querySelector(arguments[0]).click();", css);

async function goTo(driver, routePath) {
  await driver.executeScript(
    "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0]);",
    routePath,
  );
  await waitFor(`the page ${routePath}`, async () => (await boot.pathname(driver)) === routePath, { timeoutMs: 30_000 });
}

const dataDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-idle-world-"));
let world;
let app;
let session;
let windowManager;
try {
  // The friends' chat lines arrive at once, before any window: at rest nothing comes in.
  world = await startDevWorld({ dataDir, buildDir, chatEveryMs: 20, log: () => undefined });
  app = await harness.startApp({ cwd: world.folders.programFolder });
  say(`display ${app.display}, ${os.cpus().length} cores, ${new Date().toISOString().slice(0, 16)}Z, windows of ${windowSeconds} s`);
  const base = await baselineCpu(app.env);
  anchors = base;
  sayBase("bare WebKitGTK window", base);

  await explained(app, async () => {
    session = await signInToHome(app, world);
    const driver = session.driver;
    await settled(driver);
    await measure("home, signed in", app.programPid, driver);

    // The same pointer moves as over the bare window, measured from 2 s after the first.
    const stopPointer = movePointer(app.env, await boot.windowId(app, "Tavrix"));
    await measure("home, pointer moving", app.programPid, driver, { quiet: 2, anchor: "moving" });
    await stopPointer();

    await goTo(driver, "/main/store");
    await waitFor("the catalogue", async () => (await driver.findElements({ css: "[data-table-card]" })).length > 0, {
      timeoutMs: 30_000,
    });
    await settled(driver);
    await measure("catalogue", app.programPid, driver);

    await goTo(driver, "/main/competition");
    await settled(driver);
    await measure("competition", app.programPid, driver);

    // A game: the table installed from its page, then played until Escape.
    await goTo(driver, "/main/table/mm");
    await waitFor("the install button", async () => (await driver.findElements({ css: "[data-play-button]" })).length > 0);
    await press(driver, "[data-play-button]");
    await waitFor("the install to end", () => inStore(driver, "installSession", "return store.isSuccess;"), {
      timeoutMs: 120_000,
    });
    await inStore(driver, "installSession", "store.close(); return null;");
    await waitFor("the play button", () =>
      driver.executeScript("return document.querySelector('[data-play-button]')?.textContent.trim() === 'Jouer'"),
    );
    await press(driver, "[data-play-button]");
    const player = await boot.windowId(app, "Visual Pinball Player");
    await waitFor("the game in play", () => inStore(driver, "soloPlay", "return store.isInPlay;"), { timeoutMs: 60_000 });
    // The fake VPX is the game, not the program: left out by the pid of its window.
    const vpxPid = Number((await run("xdotool", ["getwindowpid", player], { env: app.env })).stdout.trim());
    if (!(vpxPid > 0)) throw new Error("no pid for the fake VPX's window");
    await measure("during a game (fake VPX)", app.programPid, driver, { leftOut: new Set([vpxPid]) });
    await run("xdotool", ["windowfocus", "--sync", player, "key", "--clearmodifiers", "Escape"], { env: app.env });
    await waitFor("the game to end", () => inStore(driver, "soloPlay", "return !store.isInPlay && !store.isSessionStarting;"), {
      timeoutMs: 60_000,
    });

    // Minimised: through a window manager, as a desktop has one.
    await goTo(driver, "/main/home");
    await settled(driver);
    windowManager = spawn("openbox", ["--sm-disable"], { env: app.env, stdio: "ignore", detached: true });
    await sleep(1500);
    const main = await boot.windowId(app, "Tavrix");
    await run("xdotool", ["windowminimize", "--sync", main], { env: app.env });
    await measure("home, minimised", app.programPid, driver);
    await run("xdotool", ["windowactivate", "--sync", main], { env: app.env });

    // The console home at the screen's size.
    await boot.seedAndRestart(driver, { consoleMode: true });
    await session.stop();
    session = await boot.attachAfterRestart(app);
    await waitFor("the console home", async () => (await boot.pathname(session.driver)) === "/console/home", {
      timeoutMs: 60_000,
    });
    await settled(session.driver);
    await measure("console home (1920×1080)", app.programPid, session.driver);
  }, { limitMs: benchLimitMs });
  sayBase("bare WebKitGTK window, again", await baselineCpu(app.env));
} finally {
  try {
    if (windowManager) process.kill(-windowManager.pid, "SIGKILL");
  } catch {
    // Already gone.
  }
  await session?.stop().catch(() => undefined);
  await app?.stop().catch(() => undefined);
  await world?.close().catch(() => undefined);
  await rm(dataDir, { recursive: true, force: true });
}
