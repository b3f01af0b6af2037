// From the program's start to home's content on the screen, signed in, beside the bare WebKitGTK
// window's first paint, in the same run:
//   node bench/start/start.mjs --build <build folder> [--program FILE] [--before FILE] [--runs N]
// The program runs signed in against the development world (fake web API and game server on the
// build's ports: run it in a network namespace of its own, as bench/run.sh start does), in an
// Xvfb of the window's size whose screen is read from its framebuffer file (-fbdir) every few ms
// from just before the program is started, with no WebDriver and no window look-up. Per start:
// "first", the first frame that differs from the empty screen (the window with its background);
// "content", the first frame from which the screen stays within 1 % of its pixels of the last
// one, to the end of the record (home drawn: the boot screen's spinner and message are gone,
// the hero and the feed are in; its dot's fill changes less than that). --before starts another
// program (the same sources before a change) in every run, the order swapped from run to run.
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { homeEnv } from "../home-folders.mjs";
import { loadAverage } from "../proc-cpu.mjs";
import { median } from "../stats.mjs";
import { openScreen } from "../click/frames.mjs";
import {
  askedSignedInHome,
  benchScreen,
  killGroup,
  profileHome,
  screenSize,
  signedInHomeAsked,
  signedInSettings,
} from "../click/programs.mjs";

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    // The program measured, when not the build's own (a copy of it, say).
    program: { type: "string" },
    before: { type: "string" },
    runs: { type: "string", default: "7" },
  },
});
if (!values.build) {
  process.stderr.write("start: --build <build folder> is required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
const runs = Number(values.runs);
const boot = await import("../../e2e/tests/boot-support.mjs");
const { startDevWorld } = await import("../../e2e/dev-world/world.mjs");

const say = (line) => process.stdout.write(`${line}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const contentShare = 0.01;
// Home's hero changes slide 9 s after it shows: the record ends 6 s after home asked for its
// news (it is drawn within a few seconds of that), or for the bare window 2 s after its last
// change; 30 s at most.
const afterNewsMs = 6000;
const bareStillMs = 2000;
const longestMs = 30_000;
const everyMs = 4;
// One pixel in four each way is kept of every picture: a start's record stays small.
const step = 4;

function sampled(picture, width, height) {
  const out = new Uint32Array(Math.ceil(width / step) * Math.ceil(height / step));
  let at = 0;
  for (let y = 0; y < height; y += step)
    for (let x = 0; x < width; x += step) out[at++] = picture.readUInt32LE((y * width + x) * 4);
  return out;
}

function differing(a, b) {
  let count = 0;
  for (let at = 0; at < a.length; at += 1) if (a[at] !== b[at]) count += 1;
  return count / a.length;
}

// The pictures that differ from the one before, from the moment it is called until
// ended(now, lastChange) says so or longestMs have passed.
async function record(view, ended) {
  const { width, height } = view.box;
  const began = performance.now();
  const pictures = [{ at: began, picture: sampled(view.read(), width, height) }];
  for (let now = began; now - began < longestMs && !ended(now, pictures.length > 1 ? pictures.at(-1).at : null); now = performance.now()) {
    await sleep(everyMs);
    const picture = sampled(view.read(), width, height);
    if (differing(picture, pictures[pictures.length - 1].picture) > 0) pictures.push({ at: performance.now(), picture });
  }
  return pictures;
}

function figures(pictures, started) {
  if (pictures.length < 2) return null;
  const last = pictures[pictures.length - 1].picture;
  let content = pictures.length - 1;
  while (content > 1 && differing(pictures[content - 1].picture, last) <= contentShare) content -= 1;
  return { first: pictures[1].at - started, content: pictures[content].at - started };
}

// One measured start: the screen read from just before the program is started.
async function timedStart(view, file, args, env, cwd, ended) {
  const recording = record(view, ended);
  await sleep(everyMs * 2);
  const started = performance.now();
  const child = spawn(file, args, { env, cwd, stdio: "ignore", detached: true });
  try {
    return figures(await recording, started);
  } finally {
    killGroup(child);
    await sleep(500);
  }
}

const spread = (list) => `${Math.round(Math.min(...list))}–${Math.round(Math.max(...list))}`;
const summary = (list) => (list.length === 0 ? "—" : `${Math.round(median(list))} ms (${spread(list)})`);

const base = await mkdtemp(path.join(os.tmpdir(), "tavrix-start-"));
let screen;
let world;
try {
  let env;
  ({ screen, env } = await benchScreen(base, say));
  say(`${runs} runs; load average ${await loadAverage()} at the start`);
  world = await startDevWorld({ dataDir: path.join(base, "world"), buildDir, log: () => undefined });
  const settings = signedInSettings(world, boot.vpxFolderSettings);
  const cwd = world.folders.programFolder;
  const view = openScreen(screen.file, { x: 0, y: 0, ...screenSize });
  const programs = [{ name: "this build", file: path.resolve(values.program ?? path.join(buildDir, "src", "tavrix")) }];
  if (values.before) programs.push({ name: "before", file: path.resolve(values.before) });
  for (const program of programs) {
    program.home = await profileHome(path.join(base, "home-"), settings);
    program.figures = [];
    // Unmeasured: the profile's folders and caches are made.
    const askedBefore = world.service.requests.length;
    const child = spawn(program.file, [], { env: homeEnv(env, program.home), cwd, stdio: "ignore", detached: true });
    await signedInHomeAsked(world, settings, askedBefore);
    await sleep(3000);
    killGroup(child);
    await sleep(500);
  }
  const bare = { name: "bare WebKitGTK window", home: await profileHome(path.join(base, "home-"), {}), figures: [] };
  const bareFile = path.join(buildDir, "bench", "webkit_baseline", "tavrix_webkit_baseline");
  for (let round = 0; round < runs; round += 1) {
    const order = round % 2 === 0 ? programs : [...programs].reverse();
    for (const program of order) {
      const askedBefore = world.service.requests.length;
      let askedAt = null;
      const ended = (now) => {
        if (askedAt === null && askedSignedInHome(world, settings, askedBefore)) askedAt = now;
        return askedAt !== null && now - askedAt > afterNewsMs;
      };
      const figure = await timedStart(view, program.file, [], homeEnv(env, program.home), cwd, ended);
      if (askedAt === null) throw new Error(`${program.name}: no signed-in home within ${longestMs} ms`);
      if (figure) program.figures.push(figure);
    }
    const figure = await timedStart(view, bareFile, [], homeEnv(env, bare.home), cwd, (now, lastChange) => lastChange !== null && now - lastChange > bareStillMs);
    if (figure) bare.figures.push(figure);
    say(`  run ${round + 1}: load average ${await loadAverage()}`);
  }
  view.close();
  // The bare window's first paint: its page drawn, the frame it then keeps.
  const bareFirst = median(bare.figures.map((f) => f.content));
  say("");
  say(`ms after the start: median (spread); first = first frame drawn, content = first frame kept within ${contentShare * 100} % to the end of the record`);
  for (const { name, figures: list } of [...programs, bare]) {
    const content = median(list.map((f) => f.content));
    say(
      `  ${name.padEnd(22)} first ${summary(list.map((f) => f.first)).padEnd(18)} content ${summary(list.map((f) => f.content)).padEnd(20)}` +
        ` content ${(content / bareFirst).toFixed(2)}× the bare window's first paint`,
    );
  }
  say(`load average ${await loadAverage()} at the end`);
} finally {
  await world?.close().catch(() => undefined);
  await screen?.stop();
  await rm(base, { recursive: true, force: true });
}
