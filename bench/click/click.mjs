// From a real click to the new page on the screen, for the main pages, the first visit of a page
// after the start and the visits after it, beside the bare WebKitGTK window clicked the same way:
//   node bench/click/click.mjs --build <build folder> [--program FILE] [--runs N] [--rounds N] [--stages]
// The program runs signed in against the development world (fake web API and game server on the
// build's ports, so run it in a network namespace of its own: bench/run.sh click does), in an
// Xvfb of its own whose screen is read from its framebuffer file (-fbdir), with no WebDriver
// attached. A first start through WebDriver only reads where the buttons are. Each click is an X
// event (`xdotool click`) on a resting pointer; from just before it the window's pixels are read
// every 2 ms until they stay the same for 1.5 s. Per click: the first frame that differs from the
// screen before the click ("answer"), the first changed frame that the screen then keeps, within 1 % of its
// pixels, for half a second ("content"), and the last change ("settled"), in ms after the
// click was sent. --runs starts (5 by default) give the first visits; each start then goes
// --rounds times (2) round the pages again.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { freshHome as freshHomeAt, homeEnv } from "../home-folders.mjs";
import { loadAverage } from "../proc-cpu.mjs";
import { median } from "../stats.mjs";
import { differingShare, openScreen, watchScreen } from "./frames.mjs";
import {
  benchScreen,
  pointer,
  profileHome,
  screenSize,
  signedInHomeAsked,
  signedInSettings,
  startProgram,
  startScreen,
  windowBox,
} from "./programs.mjs";

const freshHome = (base) => freshHomeAt(path.join(base, "home-"));

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    // Another copy of the program to measure (an earlier version, say): the src/tavrix of a
    // build folder, whose tests/ holds the fakes.
    program: { type: "string" },
    runs: { type: "string", default: "5" },
    rounds: { type: "string", default: "2" },
    // Instead of the figures: one start through WebDriver, each click's stages on the page's
    // clock beside the screen's.
    stages: { type: "boolean", default: false },
  },
});
if (!values.build) {
  process.stderr.write("click: --build <build folder> is required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
const runs = Number(values.runs);
const rounds = Number(values.rounds);
const programFile = path.resolve(values.program ?? path.join(buildDir, "src", "tavrix"));
process.env.TAVRIX_PROGRAM = programFile;
const harness = await import("../../e2e/harness.mjs");
const boot = await import("../../e2e/tests/boot-support.mjs");
const { startDevWorld } = await import("../../e2e/dev-world/world.mjs");
const { waitFor } = harness;

const contentShare = 0.01;
const say = (line) => process.stdout.write(`${line}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The program started through WebDriver on the signed-in home: { app, session, driver }.
async function attachedProgram(world, settings) {
  const app = await harness.startApp({ cwd: world.folders.programFolder });
  try {
    const session = await boot.restartAttached(app, settings, { device_id: "bench" });
    const driver = session.driver;
    await waitFor("the home page", async () => (await boot.pathname(driver)) === "/main/home", { timeoutMs: 60_000 });
    return { app, session, driver };
  } catch (error) {
    await app.stop().catch(() => undefined);
    throw error;
  }
}

// Where the pages are opened from, read through WebDriver: the header's entries and the first
// table card of the catalogue, as points in the window. The page is left on the catalogue.
async function targetsOn(driver) {
  const centre = (css) =>
      driver.executeScript(
        `const box = document.querySelector(arguments[0])?.getBoundingClientRect();
         return box ? { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) } : null;`,
        css,
      );
    const targets = {};
    for (const route of ["main-home", "main-library", "main-store", "main-competition"]) {
      targets[route] = await waitFor(`the header entry ${route}`, () => centre(`[data-nav="${route}"]`));
    }
    await boot.click(driver, '[data-nav="main-store"]');
    await waitFor("the catalogue", async () => (await driver.findElements({ css: "[data-table-card]" })).length > 0, {
      timeoutMs: 30_000,
    });
    await boot.settledPaint(driver);
    targets["main-table"] = await centre("[data-table-card]");
    return targets;
}

async function readTargets(world, settings) {
  const { app, session, driver } = await attachedProgram(world, settings);
  try {
    return await targetsOn(driver);
  } finally {
    await session.stop().catch(() => undefined);
    await app.stop().catch(() => undefined);
  }
}

// One click on a resting pointer: the pointer goes there first and the screen is left to rest.
async function timedClick(screen, hand, point, { keep = false } = {}) {
  await hand.send(`mousemove ${screen.box.x + point.x} ${screen.box.y + point.y}`);
  await watchScreen(screen, { stillMs: 400, limitMs: 5000, fromStart: true }).done;
  const watching = watchScreen(screen, { stillMs: 1500, limitMs: 10_000 });
  const sent = performance.now();
  await hand.send("click 1");
  const xdotoolMs = performance.now() - sent;
  const pictures = await watching.done;
  const figure = figures(pictures, sent);
  return keep ? { figure, sent, xdotoolMs, pictures } : figure;
}

// The content frame: the first changed one that the screen then keeps, within 1 % of its
// pixels, for half a second (or to the end of the record). A page still moving (sliding in,
// filling) changes more than that from frame to frame.
const quietMs = 500;
function figures(pictures, sent) {
  if (pictures.length < 2) return null;
  const settled = pictures[pictures.length - 1];
  let content = 1;
  for (; content < pictures.length - 1; content += 1) {
    const from = pictures[content];
    let kept = true;
    for (let next = content + 1; next < pictures.length && pictures[next].at - from.at <= quietMs; next += 1)
      if (differingShare(from.picture, pictures[next].picture) > contentShare) {
        kept = false;
        break;
      }
    if (kept) break;
  }
  return {
    answer: pictures[1].at - sent,
    content: pictures[content].at - sent,
    settled: settled.at - sent,
    frames: pictures.length - 1,
  };
}

const spread = (list) => `${Math.round(Math.min(...list))}–${Math.round(Math.max(...list))}`;
const summary = (list) => (list.length === 0 ? "—" : `${Math.round(median(list))} ms (${spread(list)})`);

// The program: a signed-in profile started once unmeasured, then `runs` starts, each clicking
// through the pages in this order.
const order = ["main-store", "main-table", "main-competition", "main-library", "main-home"];
async function programFigures(world, screen, env, base, settings, targets) {
  const home = await profileHome(path.join(base, "home-"), settings);
  const results = new Map();
  const note = (route, visit, figure) => {
    const key = `${route} ${visit}`;
    if (!results.has(key)) results.set(key, []);
    if (figure) results.get(key).push(figure);
  };
  for (let start = 0; start <= runs; start += 1) {
    const askedBefore = world.service.requests.length;
    const program = await startProgram(
      programFile, [], homeEnv(env, home), world.folders.programFolder, "Tavrix",
    );
    try {
      await signedInHomeAsked(world, settings, askedBefore);
      const view = openScreen(screen.file, program.box);
      try {
        // Home at rest: its pictures in, nothing moving.
        await watchScreen(view, { stillMs: 2000, limitMs: 30_000, fromStart: true }).done;
        if (start === 0) continue; // The profile's first start makes its folders and caches.
        for (let round = 0; round <= rounds; round += 1) {
          for (const route of order) {
            const visit = round === 0 && route !== "main-home" ? "first" : "later";
            note(route, visit, await timedClick(view, hand, targets[route]));
          }
        }
      } finally {
        view.close();
      }
    } finally {
      program.stop();
      await sleep(500);
    }
  }
  return results;
}

// The bare window's click page: two buttons, each showing a page of its own.
async function baselineFigures(screen, env, base) {
  const home = await freshHome(base);
  const clicks = [];
  for (let start = 0; start < runs; start += 1) {
    const program = await startProgram(
      path.join(buildDir, "bench", "webkit_baseline", "tavrix_webkit_baseline"),
      ["--click-page"], homeEnv(env, home), base, "WebKit baseline",
    );
    const view = openScreen(screen.file, program.box);
    try {
      await watchScreen(view, { stillMs: 1000, limitMs: 20_000, fromStart: true }).done;
      for (let round = 0; round <= rounds; round += 1) {
        for (const x of [300, 100]) clicks.push(await timedClick(view, hand, { x, y: 28 }));
      }
    } finally {
      view.close();
      program.stop();
      await sleep(500);
    }
  }
  return clicks.filter(Boolean);
}

// What the page notes of a click, on the epoch clock (ms): the input events, the router's steps
// (the route's view loaded when it resolves), the new page in the DOM and the next frame begun
// after it, and the files fetched meanwhile.
const stageHooks = `
  const at = () => performance.timeOrigin + performance.now();
  const log = (window.__clickStages = { marks: [], since: 0 });
  const mark = (name) => log.marks.push([name, at()]);
  for (const name of ['pointerdown', 'mousedown', 'click'])
    document.addEventListener(name, (event) => {
      mark(name);
      if (name === 'pointerdown') log.marks.push(['input event made', performance.timeOrigin + event.timeStamp]);
    }, true);
  const router = document.getElementById('app').__vue_app__.config.globalProperties.$router;
  router.beforeEach(() => { mark('navigation begins'); });
  router.beforeResolve(() => { mark('view loaded'); });
  router.afterEach((to) => {
    mark('navigation done');
    const name = String(to.name);
    const seen = () => document.querySelector('[data-page-area] [data-route="' + name + '"]');
    const shown = () => {
      mark('page in the DOM');
      requestAnimationFrame(() => { mark('frame after it'); requestAnimationFrame(() => mark('frame after that')); });
    };
    if (seen()) shown();
    else {
      const observer = new MutationObserver(() => { if (seen()) { observer.disconnect(); shown(); } });
      observer.observe(document.querySelector('[data-page-area]'), { childList: true, subtree: true });
    }
  });
  return null;`;

const takeStages = `
  const log = window.__clickStages;
  const files = performance.getEntriesByType('resource')
    .filter((entry) => performance.timeOrigin + entry.startTime >= log.since)
    .map((entry) => [entry.name.split('/').pop(), performance.timeOrigin + entry.startTime, performance.timeOrigin + entry.responseEnd]);
  // The page's own marks (performance.mark) made since, beside the ones noted here.
  const own = performance.getEntriesByType('mark')
    .filter((entry) => performance.timeOrigin + entry.startTime >= log.since)
    .map((entry) => ['mark ' + entry.name, performance.timeOrigin + entry.startTime]);
  const marks = [...log.marks, ...own].sort((a, b) => a[1] - b[1]);
  performance.clearMarks();
  log.marks = [];
  log.since = performance.timeOrigin + performance.now();
  return { marks, files };`;

// Each changed frame of a click as a PNG named by its ms after the click (for a look at them).
async function writeFrames(folder, name, box, { pictures, sent }) {
  const { drawnPng } = await import("../../e2e/tests/png-support.mjs");
  await mkdir(folder, { recursive: true });
  for (const { at, picture } of pictures.slice(0, 40)) {
    const rgb = (x, y) => {
      const pixel = picture.readUInt32LE((y * box.width + x) * 4);
      return [(pixel >> 16) & 255, (pixel >> 8) & 255, pixel & 255];
    };
    await writeFile(path.join(folder, `${name}-${String(Math.round(at - sent)).padStart(5, "0")}.png`), drawnPng(box.width, box.height, rgb));
  }
}

// One start through WebDriver: each click's stages, in ms after the X click was sent.
async function stagesRun(world, settings, screen, env) {
  const targets = await readTargets(world, settings);
  const { app, session, driver } = await attachedProgram(world, settings);
  try {
    const window = await boot.windowId(app, "Tavrix");
    const view = openScreen(screen.file, await windowBox(window, env));
    await watchScreen(view, { stillMs: 2000, limitMs: 30_000, fromStart: true }).done;
    await driver.executeScript(stageHooks);
    await driver.executeScript(takeStages);
    for (let round = 0; round < 2; round += 1) {
      for (const route of order) {
        const clicked = await timedClick(view, hand, targets[route], { keep: true });
        const { marks, files } = await driver.executeScript(takeStages);
        const sent = performance.timeOrigin + clicked.sent;
        const rel = (epoch) => Math.round(epoch - sent);
        say(`${route}, ${round === 0 && route !== "main-home" ? "first" : "later"} visit (ms after the X click was sent; xdotool ran ${Math.round(clicked.xdotoolMs)} ms):`);
        for (const [name, epoch] of marks) say(`    ${String(rel(epoch)).padStart(6)}  page: ${name}`);
        if (clicked.figure) {
          say(`    ${String(Math.round(clicked.figure.answer)).padStart(6)}  screen: first changed frame`);
          say(`    ${String(Math.round(clicked.figure.content)).padStart(6)}  screen: content (kept within ${contentShare * 100} % for ${quietMs} ms)`);
          say(`    ${String(Math.round(clicked.figure.settled)).padStart(6)}  screen: settled (${clicked.figure.frames} changed frames)`);
        }
        if (process.env.TAVRIX_BENCH_FRAMES && round === 0) await writeFrames(process.env.TAVRIX_BENCH_FRAMES, `${route}-${round}`, view.box, clicked);
        const fetched = files.map(([name, start, end]) => `${name} ${rel(start)}→${rel(end)}`);
        if (fetched.length) say(`            files: ${fetched.slice(0, 12).join(", ")}${fetched.length > 12 ? ` … (${fetched.length})` : ""}`);
      }
    }
    view.close();
  } finally {
    await session.stop().catch(() => undefined);
    await app.stop().catch(() => undefined);
  }
}

const base = await mkdtemp(path.join(os.tmpdir(), "tavrix-click-"));
const dataDir = path.join(base, "world");
let screen;
let world;
let hand;
try {
  let env;
  ({ screen, env } = await benchScreen(base, say));
  hand = pointer(env);
  say(`${runs} starts, each clicking through the pages ${rounds + 1} times; load average ${await loadAverage()} at the start`);
  world = await startDevWorld({ dataDir, buildDir, log: () => undefined });
  const settings = signedInSettings(world, boot.vpxFolderSettings);
  if (values.stages) await stagesRun(world, settings, screen, env);
  else await figuresRun(world, screen, env, base, settings);
} finally {
  hand?.stop();
  await world?.close().catch(() => undefined);
  await screen?.stop();
  await rm(base, { recursive: true, force: true });
}

async function figuresRun(world, screen, env, base, settings) {
  const targets = await readTargets(world, settings);
  const program = await programFigures(world, screen, env, base, settings, targets);
  const bare = await baselineFigures(screen, env, base);
  const bareContent = bare.length ? median(bare.map((f) => f.content)) : 0;
  say("");
  say(`ms after the click was sent: median (spread); answer = first changed frame, content = first frame kept within ${contentShare * 100} % for ${quietMs} ms`);
  const row = (label, list) =>
    say(
      `  ${label.padEnd(26)} answer ${summary(list.map((f) => f.answer)).padEnd(18)} content ${summary(list.map((f) => f.content)).padEnd(18)} settled ${summary(list.map((f) => f.settled)).padEnd(18)} ${String(list.length).padStart(2)} clicks` +
        (bareContent > 0 && list.length ? `   content ${(median(list.map((f) => f.content)) / bareContent).toFixed(1)}× the bare window` : ""),
    );
  for (const [key, list] of program) row(key, list);
  row("bare WebKitGTK window", bare);
  say(`load average ${await loadAverage()} at the end`);
}
