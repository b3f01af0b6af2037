// A long news body opened in the real dialog: from a real click on its card to its HTML shown,
// the longest wait between two frames of the page and between two changes of the screen:
//   node bench/news/news.mjs --build <build folder> [--program FILE] [--before FILE] [--runs N] [--opens N]
// The development world (run it in a network namespace of its own, as bench/run.sh news does)
// serves one more news item, newest, whose body is ordinary Markdown of 128 KiB. The program is
// started through WebDriver, signed in, in an Xvfb whose screen is read from its framebuffer
// file. Before each click the pointer rests on the card; the click is an X event. The page notes
// each frame it begins (requestAnimationFrame) and when the dialog holds the plain text and then
// the HTML, all in; the screen is read every 2 ms. Each start opens the body --opens times
// (default 3): the first open renders it, the later ones find it rendered. --before starts
// another program (the same sources before a change) in every run, the order swapped each run.
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { parseArgs } from "node:util";
import { loadAverage } from "../proc-cpu.mjs";
import { median } from "../stats.mjs";
import { openScreen, watchScreen } from "../click/frames.mjs";
import { benchScreen, pointer, signedInSettings, windowBox } from "../click/programs.mjs";

const { values } = parseArgs({
  options: {
    build: { type: "string" },
    // The program measured, when not the build's own (a copy of it, say).
    program: { type: "string" },
    before: { type: "string" },
    runs: { type: "string", default: "3" },
    opens: { type: "string", default: "3" },
  },
});
if (!values.build) {
  process.stderr.write("news: --build <build folder> is required\n");
  process.exit(2);
}
const buildDir = path.resolve(values.build);
const runs = Number(values.runs);
const opens = Number(values.opens);
const harness = await import("../../e2e/harness.mjs");
const boot = await import("../../e2e/tests/boot-support.mjs");
const { startDevWorld } = await import("../../e2e/dev-world/world.mjs");
const { waitFor } = harness;

const say = (line) => process.stdout.write(`${line}\n`);
const longId = 900;
const card = `[data-feed-card="news:${longId}"]`;

// Ordinary news Markdown up to 128 KiB.
function longBody() {
  const blocks = [
    "## La saison continue",
    "Trois **nouvelles tables** et quelques _corrections_ : lisez [les notes](https://news.example.org/notes).",
    "- Attack From Mars\n- Medieval Madness\n- Twilight Zone",
    "> Merci à chaque joueur qui a signalé un souci.",
    "Chaque partie compte pour le classement de la saison, et les meilleurs scores de la semaine sont affichés sur la page de la compétition.",
  ];
  let body = "";
  for (let i = 0; body.length < 128 * 1024; i += 1) body += `${blocks[i % blocks.length]}\n\n`;
  return body.slice(0, 128 * 1024);
}

// The page's notes, on the epoch clock: every frame begun, and when the dialog first held the
// plain text and the whole HTML.
const probe = `
  const at = () => performance.timeOrigin + performance.now();
  const notes = (window.__newsProbe = { frames: [], dialog: null, plain: null, html: null, stop: false });
  const look = () => {
    const body = document.querySelector('[data-news-dialog] .markdown-content');
    if (body === null) return;
    const now = at();
    notes.dialog ??= now;
    if (body.querySelector('.markdown-plain') !== null) notes.plain ??= now;
    else if (!body.hasAttribute('aria-busy') && body.querySelector('h2') !== null) notes.html ??= now;
  };
  const tick = () => {
    notes.frames.push(at());
    look();
    if (!notes.stop) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  return null;`;

const longestGap = (times, from, to) => {
  let longest = 0;
  let previous = from;
  for (const time of times) {
    if (time <= from) continue;
    if (time > to) break;
    longest = Math.max(longest, time - previous);
    previous = time;
  }
  return Math.max(longest, to - previous);
};

async function openOnce(driver, view, hand, point) {
  await hand.send(`mousemove ${view.box.x + point.x} ${view.box.y + point.y}`);
  await watchScreen(view, { stillMs: 400, limitMs: 5000, fromStart: true }).done;
  await driver.executeScript(probe);
  const watching = watchScreen(view, { stillMs: 4000, limitMs: 20_000 });
  const sent = performance.now();
  await hand.send("click 1");
  const notes = await waitFor("the HTML in the dialog", async () => (await driver.executeScript("return window.__newsProbe.html === null ? null : window.__newsProbe;")) ?? undefined, {
    timeoutMs: 30_000,
    intervalMs: 100,
  });
  await driver.executeScript("window.__newsProbe.stop = true; return null;");
  const pictures = await watching.done;
  const sentEpoch = performance.timeOrigin + sent;
  const shown = notes.html - sentEpoch;
  const changes = pictures.slice(1).map((p) => p.at - sent);
  const figure = {
    dialog: notes.dialog - sentEpoch,
    plain: notes.plain === null ? null : notes.plain - sentEpoch,
    html: shown,
    pageGap: longestGap(notes.frames.map((t) => t - sentEpoch), 0, shown),
    screenFirst: changes[0] ?? null,
    screenGap: longestGap(changes, 0, shown),
    screenLast: changes.filter((t) => t <= shown + 1000).at(-1) ?? null,
  };
  await hand.send("key Escape");
  await waitFor("the dialog closed", async () => (await driver.findElements({ css: "[data-news-dialog]" })).length === 0);
  return figure;
}

async function measureStart(program, world, settings, screen, env, hand) {
  process.env.TAVRIX_PROGRAM = program.file;
  const app = await harness.startApp({ cwd: world.folders.programFolder });
  let session;
  try {
    session = await boot.restartAttached(app, settings, { device_id: "bench" });
    const driver = session.driver;
    await waitFor("the long news card", async () => (await driver.findElements({ css: card })).length === 1, { timeoutMs: 60_000 });
    await boot.settledPaint(driver);
    const point = await driver.executeScript(
      `const box = document.querySelector(arguments[0]).getBoundingClientRect();
       return { x: Math.round(box.x + box.width / 2), y: Math.round(box.y + box.height / 2) };`,
      card,
    );
    const view = openScreen(screen.file, await windowBox(await boot.windowId(app, "Tavrix"), env));
    try {
      for (let open = 0; open < opens; open += 1) {
        const figure = await openOnce(driver, view, hand, point);
        (open === 0 ? program.first : program.later).push(figure);
      }
    } finally {
      view.close();
    }
  } finally {
    await session?.stop().catch(() => undefined);
    await app.stop().catch(() => undefined);
  }
}

const ms = (value) => (value === null || value === undefined ? "—" : `${Math.round(value)}`);
const row = (list, key) => {
  const seen = list.map((f) => f[key]).filter((v) => v !== null);
  return seen.length === 0 ? "—" : `${ms(median(seen))} (${ms(Math.min(...seen))}–${ms(Math.max(...seen))})`;
};

const base = await mkdtemp(path.join(os.tmpdir(), "tavrix-news-"));
let screen;
let world;
let hand;
try {
  let env;
  ({ screen, env } = await benchScreen(base, say));
  hand = pointer(env);
  say(`${runs} starts per program, ${opens} opens each; load average ${await loadAverage()} at the start`);
  const at = new Date().toISOString();
  const extraNews = [
    { id: longId, title: "Le bilan de la saison", description: "Tout ce qui a changé.", content: longBody(), publishedAt: at, createdAt: at },
  ];
  world = await startDevWorld({ dataDir: path.join(base, "world"), buildDir, log: () => undefined, extraNews });
  const settings = signedInSettings(world, boot.vpxFolderSettings);
  const programs = [{ name: "this build", file: path.resolve(values.program ?? path.join(buildDir, "src", "tavrix")), first: [], later: [] }];
  if (values.before) programs.push({ name: "before", file: path.resolve(values.before), first: [], later: [] });
  for (let round = 0; round < runs; round += 1) {
    for (const program of round % 2 === 0 ? programs : [...programs].reverse())
      await measureStart(program, world, settings, screen, env, hand);
    say(`  run ${round + 1}: load average ${await loadAverage()}`);
  }
  say("");
  say("ms after the X click was sent, median (spread): the page's dialog, plain text and whole HTML; the longest wait between two");
  say("frames the page began (page gap) and between two changes of the screen (screen gap) from the click to the HTML");
  for (const program of programs) {
    for (const [visit, list] of [["first open", program.first], ["later opens", program.later]]) {
      if (list.length === 0) continue;
      say(`  ${program.name}, ${visit} (${list.length}):`);
      say(`    dialog ${row(list, "dialog")}  plain ${row(list, "plain")}  HTML ${row(list, "html")}`);
      say(`    page gap ${row(list, "pageGap")}  screen: first change ${row(list, "screenFirst")}, gap ${row(list, "screenGap")}, last change ${row(list, "screenLast")}`);
    }
  }
  say(`load average ${await loadAverage()} at the end`);
} finally {
  hand?.stop();
  await world?.close().catch(() => undefined);
  await screen?.stop();
  await rm(base, { recursive: true, force: true });
}
