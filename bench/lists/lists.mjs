// What long lists cost: season standings of 1,000 and 10,000 players shown, the web process's
// memory after them and the next page opened; then the CPU of scrolling a catalogue of 1,200
// tables, one of 12 and a friends list of 500, with the same real wheel moves, each beside the
// bare WebKitGTK window scrolling a plain page of as many cards or rows in the same run. Each
// program given (the build's, and with --before another one, the program before a change) runs
// in every run, their order swapped from run to run, so that the load falls on both alike:
//   node bench/lists/lists.mjs --build <build folder> [--before <program>] [--runs N] [--seconds N]
// The fake web API and game server serve the build's ports: run it in a network namespace of
// its own (bench/run.sh lists does).
import path from "node:path";
import { readFile } from "node:fs/promises";
import os from "node:os";
import { parseArgs } from "node:util";
import { withBaselineWindow } from "../baseline-window.mjs";
import { cpuPercent, loadAverage, treeMembers } from "../proc-cpu.mjs";
import { median } from "../stats.mjs";

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    before: { type: "string" },
    runs: { type: "string", default: "3" },
    seconds: { type: "string", default: "10" },
  },
});
if (!values.build) {
  process.stderr.write("lists: --build <build folder> is required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
const programs = [{ label: "after", path: path.join(buildDir, "src", "tavrix") }];
if (values.before) programs.unshift({ label: "before", path: path.resolve(values.before) });
const runs = Number(values.runs);
const scrollSeconds = Number(values.seconds);
const sizes = { small: 1_000, large: 10_000 };
const catalogues = { small: 12, large: 1_200 };
const friendCount = 500;

const harness = await import("../../e2e/harness.mjs");
const { startFakeGameServer } = await import("../../e2e/fake-game-server.mjs");
const { startService } = await import("../../e2e/tests/boot-support.mjs");
const { bootSignedIn } = await import("../../e2e/tests/settings-support.mjs");
const { fillGameServer, largeProfile, largeWorldRoutes } = await import("../../e2e/tests/large-world.mjs");
const { explained, run } = harness;
// A start under load may take longer than a test allows.
harness.limits.sessionStartMs = 120_000;

const say = (line) => process.stdout.write(`${line}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const spread = (list) => `${Math.min(...list).toFixed(0)}–${Math.max(...list).toFixed(0)}`;

// The resident memory of the program's web processes, in MiB.
async function webProcessMiB(pid) {
  const { table, members } = await treeMembers(pid);
  let kib = 0;
  for (const member of members) {
    // The kernel keeps 15 characters of a process's name.
    if (!table.get(member)?.name.startsWith("WebKitWebProces")) continue;
    const status = await readFile(`/proc/${member}/status`, "utf8").catch(() => "");
    kib += Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
  }
  return kib / 1024;
}

// From the router's push to the frame after the wanted element is in the page, on the page's
// clock, in ms.
const timedVisit = (driver, routePath, css) =>
  driver.executeAsyncScript(
    `const [route, css, done] = arguments;
     const started = performance.now();
     const router = document.getElementById('app').__vue_app__.config.globalProperties.$router;
     void router.push(route);
     const check = () => {
       if (document.querySelector(css)) requestAnimationFrame(() => setTimeout(() => done(performance.now() - started)));
       else if (performance.now() - started > 120000) done(-1);
       else requestAnimationFrame(check);
     };
     check();`,
    routePath,
    css,
  );

// Real wheel moves over the window at (x, y): eight notches down, eight up, again and again.
async function scrollWheel(env, windowId, seconds, [x, y] = [500, 450]) {
  await run("xdotool", ["mousemove", "--window", String(windowId), String(x), String(y)], { env });
  const end = performance.now() + seconds * 1000;
  for (let down = true; performance.now() < end; down = !down)
    await run("xdotool", ["click", "--repeat", "8", "--delay", "60", down ? "5" : "4"], { env });
}

const settings = await harness.readBuildSettings();
const world = largeWorldRoutes({
  tables: catalogues.large,
  players: 10,
  mediaBase: settings.webApiHost,
  seasons: { S2: sizes.small, S3: sizes.large },
});
const server = await startFakeGameServer({ port: settings.gameServerPort });
fillGameServer(server, { requests: 0, records: 8, friends: friendCount });
const service = await startService({ profile: largeProfile, routes: world.routes });

// One start of a program signed in, on a catalogue of `tables`; work(session, app) measures.
async function withProgram(program, tables, work) {
  process.env.TAVRIX_PROGRAM = program.path;
  world.setTables(tables);
  const app = await harness.startApp();
  let session;
  try {
    await explained(
      app,
      async () => {
        ({ session } = await bootSignedIn(app, service, "[Player]\n"));
        // A page that takes seconds to show is what is measured.
        await session.driver.manage().setTimeouts({ script: 180_000 });
        // Home's own requests and pictures done.
        await sleep(3000);
        await work(session.driver, app);
      },
      { limitMs: 600_000 },
    );
  } finally {
    await session?.stop().catch(() => undefined);
    await app.stop().catch(() => undefined);
  }
}

// The bare window scrolling its plain page of `what` (cards=N or rows=N) with the same moves.
const bareScroll = (what, at) =>
  withBaselineWindow(buildDir, process.env, ["--scroll-page", what], async ({ pid, windowId }) => {
    await sleep(3000);
    return cpuPercent(pid, { during: () => scrollWheel(process.env, windowId, scrollSeconds, at) });
  });

// The middle of the friends list, its offline group (where the friends are) opened.
async function friendListPoint(driver) {
  await driver.executeScript(
    `const header = document.querySelector('[data-group="offline"] > button');
     if (header?.getAttribute('aria-expanded') === 'false') header.click();`,
  );
  await driver.wait(async () => (await driver.findElements({ css: "[data-friend-list] li" })).length > 10, 30_000);
  const box = await driver.executeScript(
    "const r = document.querySelector('[data-friend-list]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
  );
  return box.map(Math.round);
}

const results = new Map(programs.map((p) => [p.label, { show1k: [], show10k: [], next: [], memHome: [], mem1k: [], mem10k: [], scroll12: [], scroll1200: [], scrollFriends: [] }]));
const bare = { scroll12: [], scroll1200: [], scrollFriends: [] };
let friendsAt = [1230, 450];
say(`${os.cpus().length} cores, ${new Date().toISOString().slice(0, 16)}Z, ${runs} runs, scroll windows of ${scrollSeconds} s, load ${await loadAverage()}`);
try {
  for (let round = 0; round < runs; round += 1) {
    const order = round % 2 === 0 ? programs : [...programs].reverse();
    for (const program of order) {
      const figures = results.get(program.label);
      await withProgram(program, catalogues.large, async (driver, app) => {
        const windowId = (await run("xdotool", ["search", "--onlyvisible", "--pid", String(app.programPid), "--name", "^Tavrix$"], { env: app.env })).stdout.trim().split("\n")[0];
        const home = await webProcessMiB(app.programPid);
        // The page's code loaded once, by a visit to the current season, so that both
        // standings are timed as a fresh page of a route already visited.
        await timedVisit(driver, "/main/competition", "[data-page=\"competition\"]");
        await timedVisit(driver, "/main/library", "[data-library-page]");
        const show1k = await timedVisit(driver, "/main/competition?publicId=S2", '[data-standings-table] [data-standing-row="4"]');
        await sleep(2000);
        const mem1k = await webProcessMiB(app.programPid);
        await timedVisit(driver, "/main/library", "[data-library-page]");
        const show10k = await timedVisit(driver, "/main/competition?publicId=S3", '[data-standings-table] [data-standing-row="4"]');
        await sleep(2000);
        const mem10k = await webProcessMiB(app.programPid);
        const next = await timedVisit(driver, "/main/library", "[data-library-page]");
        await timedVisit(driver, "/main/store", "[data-store-catalog] [data-table-card]");
        await sleep(5000);
        const scroll = await cpuPercent(app.programPid, { during: () => scrollWheel(app.env, windowId, scrollSeconds) });
        Object.entries({ show1k, show10k, next }).forEach(([key, value]) => figures[key].push(value));
        figures.memHome.push(home);
        figures.mem1k.push(mem1k);
        figures.mem10k.push(mem10k);
        figures.scroll1200.push(scroll.cpu);
        say(
          `  run ${round + 1} ${program.label.padEnd(6)} standings 1,000: ${show1k.toFixed(0)} ms, 10,000: ${show10k.toFixed(0)} ms, next page ${next.toFixed(0)} ms; web process ${home.toFixed(0)} → ${mem1k.toFixed(0)} → ${mem10k.toFixed(0)} MiB; scrolling 1,200 tables ${scroll.cpu.toFixed(1)} % of a core (load ${scroll.load})`,
        );
      });
      await withProgram(program, catalogues.small, async (driver, app) => {
        const windowId = (await run("xdotool", ["search", "--onlyvisible", "--pid", String(app.programPid), "--name", "^Tavrix$"], { env: app.env })).stdout.trim().split("\n")[0];
        await timedVisit(driver, "/main/store", "[data-store-catalog] [data-table-card]");
        await sleep(5000);
        const scroll = await cpuPercent(app.programPid, { during: () => scrollWheel(app.env, windowId, scrollSeconds) });
        figures.scroll12.push(scroll.cpu);
        say(`  run ${round + 1} ${program.label.padEnd(6)} scrolling 12 tables ${scroll.cpu.toFixed(1)} % of a core (load ${scroll.load})`);
        friendsAt = await friendListPoint(driver);
        await sleep(3000);
        const friends = await cpuPercent(app.programPid, { during: () => scrollWheel(app.env, windowId, scrollSeconds, friendsAt) });
        figures.scrollFriends.push(friends.cpu);
        say(`  run ${round + 1} ${program.label.padEnd(6)} scrolling ${friendCount} friends ${friends.cpu.toFixed(1)} % of a core (load ${friends.load})`);
      });
    }
    for (const [key, what, at] of [
      ["scroll1200", `cards=${catalogues.large}`, undefined],
      ["scroll12", `cards=${catalogues.small}`, undefined],
      ["scrollFriends", `rows=${friendCount}`, friendsAt],
    ]) {
      const scroll = await bareScroll(what, at);
      bare[key].push(scroll.cpu);
      say(`  run ${round + 1} bare window scrolling ${what} ${scroll.cpu.toFixed(1)} % of a core (load ${scroll.load})`);
    }
  }
} finally {
  await service.close().catch(() => undefined);
  await server.close().catch(() => undefined);
}

say(`medians over ${runs} runs (spread), load at the end ${await loadAverage()}:`);
say(
  `  bare   scrolling ${catalogues.large} cards ${median(bare.scroll1200).toFixed(1)} % (${spread(bare.scroll1200)}), ${catalogues.small} cards ${median(bare.scroll12).toFixed(1)} % (${spread(bare.scroll12)}), ${friendCount} rows ${median(bare.scrollFriends).toFixed(1)} % (${spread(bare.scrollFriends)})`,
);
// A scrolling figure over the bare window's of the same run, run by run.
const overBare = (list, key) => list.map((cpu, i) => cpu / bare[key][i]);
for (const { label } of programs) {
  const f = results.get(label);
  const ratio = f.scroll1200.map((cpu, i) => cpu / f.scroll12[i]);
  const againstBare = ["scroll1200", "scroll12", "scrollFriends"]
    .map((key) => {
      const ratios = overBare(f[key], key);
      return `${key === "scrollFriends" ? `${friendCount} friends` : `${key === "scroll12" ? catalogues.small : catalogues.large} tables`} ${median(f[key]).toFixed(1)} % = ${median(ratios).toFixed(2)}× the bare window (${ratios.map((r) => r.toFixed(2)).join(", ")})`;
    })
    .join("; ");
  say(
    `  ${label.padEnd(6)} standings 1,000 ${median(f.show1k).toFixed(0)} ms (${spread(f.show1k)}), 10,000 ${median(f.show10k).toFixed(0)} ms (${spread(f.show10k)}); next page ${median(f.next).toFixed(0)} ms (${spread(f.next)}); web process home ${median(f.memHome).toFixed(0)} MiB, after 1,000 ${median(f.mem1k).toFixed(0)}, after 10,000 ${median(f.mem10k).toFixed(0)} MiB; scrolling 1,200 tables ${median(f.scroll1200).toFixed(1)} % (${spread(f.scroll1200)}), 12 tables ${median(f.scroll12).toFixed(1)} % (${spread(f.scroll12)}), ratio run by run ${median(ratio).toFixed(2)}× (${ratio.map((r) => r.toFixed(2)).join(", ")})`,
  );
  say(`  ${label.padEnd(6)} scrolling, run by run against the bare window: ${againstBare}`);
}
