// Where home's CPU goes while the pointer moves: the idle benchmark's moving-pointer state taken
// apart, per process, by holding or hiding one piece at a time from the page:
//   node bench/idle/pointer-parts.mjs --build <build folder> [--program FILE] [--seconds N] [--rounds N]
// The build gives the fakes (configure it with the tests); --program measures another build's
// program with them. Run it in a network namespace, as bench/run.sh runs the idle benchmark:
//   unshare --net bash -c 'ip link set lo up && exec "$@"' parts node bench/idle/pointer-parts.mjs ...
// Each state starts from motion at rest (the pointer parked, nothing touched for 14 s), is set
// up, and is measured from 2 s later over the window.
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { isCounted, loadAverage, percentOfCore, treeMembers } from "../proc-cpu.mjs";
import { median } from "../stats.mjs";
import { movePointer, signInToHome } from "./home.mjs";

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    program: { type: "string" },
    seconds: { type: "string", default: "20" },
    rounds: { type: "string", default: "2" },
  },
});
if (!values.build) {
  process.stderr.write("pointer-parts: --build <build folder> is required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
const windowSeconds = Number(values.seconds);
const rounds = Number(values.rounds);
process.env.TAVRIX_PROGRAM = values.program ? path.resolve(values.program) : path.join(buildDir, "src", "tavrix");
const harness = await import("../../e2e/harness.mjs");
const boot = await import("../../e2e/tests/boot-support.mjs");
const { startDevWorld } = await import("../../e2e/dev-world/world.mjs");
const { explained, run } = harness;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const say = (line) => process.stdout.write(`${line}\n`);
const restAfterMs = 14_000;

// The program's processes by kind; none for what is not the program.
function kindOf(name) {
  if (!isCounted(name)) return null;
  if (name.startsWith("WebKitWebProces")) return "web";
  if (name.startsWith("WebKitNetworkPr")) return "network";
  return "program";
}

async function ticksByKind(rootPid) {
  const { table, members } = await treeMembers(rootPid);
  const ticks = { program: 0, web: 0, network: 0 };
  for (const pid of members) {
    const info = table.get(pid);
    const kind = info ? kindOf(info.name) : null;
    if (kind) ticks[kind] += info.ticks;
  }
  return ticks;
}

// Page scripts that hold or hide one piece of the slide show.
const script = {
  // The slide timer pauses as under a hover; the real pointer stays below the hero.
  holdSlides: "document.querySelector('[data-home-hero]').dispatchEvent(new MouseEvent('mouseenter'));",
  releaseSlides: "document.querySelector('[data-home-hero]').dispatchEvent(new MouseEvent('mouseleave'));",
  // Activity noted twice a second with no pointer: the slides run as while it moves.
  noteActivity:
    "window.__partsActivity = setInterval(() => document.dispatchEvent(new PointerEvent('pointermove', { bubbles: true })), 500);",
  stopActivity: "clearInterval(window.__partsActivity);",
  hideFill:
    "const s = document.createElement('style'); s.id = 'parts-no-fill'; s.textContent = '[data-dot-fill] { display: none !important; }'; document.head.append(s);",
  showFill: "document.getElementById('parts-no-fill')?.remove();",
  // A slide change every 9 s, as the timer makes them.
  changeSlides: `window.__partsSlides = setInterval(() => {
      const dots = [...document.querySelectorAll('[data-hero-dot]')];
      const at = dots.findIndex((dot) => dot.getAttribute('aria-current') === 'true');
      dots[(at + 1) % dots.length]?.click();
    }, 9000);`,
  stopSlides: "clearInterval(window.__partsSlides);",
};

const states = [
  { label: "at rest", pointer: false, on: [], off: [] },
  { label: "pointer moving (the idle state)", pointer: true, on: [], off: [] },
  { label: "pointer moving, slides held", pointer: true, on: [script.holdSlides], off: [script.releaseSlides] },
  { label: "slides running, no pointer", pointer: false, on: [script.noteActivity], off: [script.stopActivity] },
  {
    label: "slides running, dot fill not drawn",
    pointer: false,
    on: [script.noteActivity, script.hideFill],
    off: [script.stopActivity, script.showFill],
  },
  {
    label: "slide changes alone",
    pointer: false,
    on: [script.holdSlides, script.changeSlides],
    off: [script.stopSlides, script.releaseSlides],
  },
];


const dataDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-parts-world-"));
let world;
let app;
let session;
try {
  world = await startDevWorld({ dataDir, buildDir, chatEveryMs: 20, log: () => undefined });
  app = await harness.startApp({ cwd: world.folders.programFolder });
  say(`display ${app.display}, ${os.cpus().length} cores, ${new Date().toISOString().slice(0, 16)}Z, windows of ${windowSeconds} s`);
  say(`program ${process.env.TAVRIX_PROGRAM}`);
  const figures = new Map(states.map((state) => [state.label, []]));
  await explained(
    app,
    async () => {
      session = await signInToHome(app, world);
      const driver = session.driver;
      const windowId = await boot.windowId(app, "Tavrix");
      for (let round = 1; round <= rounds; round += 1) {
        for (const state of states) {
          // Parked over the side bar's foot, then left: motion rests before every state.
          await run("xdotool", ["mousemove", "--window", windowId, "1300", "760"], { env: app.env });
          await sleep(restAfterMs);
          for (const line of state.on) await driver.executeScript(line);
          const stopPointer = state.pointer ? movePointer(app.env, windowId) : null;
          await sleep(2000);
          const load = await loadAverage();
          const before = await ticksByKind(app.programPid);
          const started = performance.now();
          await sleep(windowSeconds * 1000);
          const after = await ticksByKind(app.programPid);
          const seconds = (performance.now() - started) / 1000;
          await stopPointer?.();
          for (const line of state.off) await driver.executeScript(line);
          const parts = Object.fromEntries(Object.keys(after).map((kind) => [kind, percentOfCore(after[kind] - before[kind], seconds)]));
          const total = parts.program + parts.web + parts.network;
          figures.get(state.label).push(total);
          say(
            `  round ${round}  ${state.label.padEnd(34)} ${total.toFixed(2).padStart(5)} %  (program ${parts.program.toFixed(2)}, web ${parts.web.toFixed(2)}, network ${parts.network.toFixed(2)})  load ${load} → ${await loadAverage()}`,
          );
        }
      }
    },
    { limitMs: (120 + rounds * states.length * (windowSeconds + 25)) * 1000 },
  );
  say("medians (spread), % of one core:");
  for (const [label, list] of figures)
    say(`  ${label.padEnd(34)} ${median(list).toFixed(2)} (${Math.min(...list).toFixed(2)}–${Math.max(...list).toFixed(2)})`);
} finally {
  await session?.stop().catch(() => undefined);
  await app?.stop().catch(() => undefined);
  await world?.close().catch(() => undefined);
  await rm(dataDir, { recursive: true, force: true });
}
