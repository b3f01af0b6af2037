// The run command's development world, started as the run command starts it, with the real
// program against it on a desktop without xdg-open: a newcomer goes through the wizard (the
// sign-in page's address is shown to be opened by hand, the device registers by itself, the
// demo VPX folder is chosen in the file dialogs), reaches the home page, installs a table from
// the store and plays it with the world's fake VPX until Escape ends the game, finds the score
// on the profile and the console home, plays the season's running tournament on that table and
// finds its score as the best on the table wherever the page shows it and the points of its
// place in the season standings of the desktop and the console, plays a friend's match through
// from her lobby to the result, and the world started again on its data keeps it all. The
// friends' lines, some written during the set-up, wait as unread until the player opens them.
import assert from "node:assert/strict";
import { isDeepStrictEqual } from "node:util";
import { spawn } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { explained, ownGroup, programPath, readBuildSettings, repoRoot, run, waitFor, withTimeout } from "../harness.mjs";
import {
  attachAfterRestart,
  click,
  pageState,
  pathname,
  screenshot,
  sessionEnds,
  setLocale,
  startWithoutBrowser,
  windowId,
} from "./boot-support.mjs";
import { chatLines, friends, tournamentScores, tournaments } from "../dev-world/sample.mjs";
import { pointsForPlace } from "../fake-game-server.mjs";
import { screenPicture } from "./xwd-picture.mjs";

const table = { id: 102, code: "mm", name: "Medieval Madness" };
// The current season's running tournament, on that table.
const cup = { publicId: "T1", name: "Coupe d’hiver" };
const seasonTournaments = Object.values(tournaments(Date.now()))
  .flat()
  .filter((t) => t.season?.publicId === "S1")
  .map((t) => t.publicId);
const chatLineCount = Object.values(chatLines).flat().length;

// The text of the first match, as the page holds it.
const shownText = (driver, css) =>
  driver.executeScript("return document.querySelector(arguments[0])?.textContent.trim() ?? null", css);

// The world's program, as run.sh starts it; its stdout is one JSON event a line.
async function startWorld(dataDir, { fresh = true } = {}) {
  const buildDir = path.resolve(path.dirname(programPath()), "..");
  const child = spawn(
    process.execPath,
    [
      path.join(repoRoot, "e2e", "dev-world", "main.mjs"),
      "--data",
      dataDir,
      "--build",
      buildDir,
      ...(fresh ? ["--fresh"] : []),
      // A match's game ends soon enough for the test to see its result.
      "--match-seconds",
      "30",
    ],
    { stdio: ["ignore", "pipe", "pipe"], detached: true },
  );
  const disown = ownGroup(child);
  const events = [];
  let errors = "";
  child.stderr.on("data", (chunk) => {
    errors += chunk;
  });
  createInterface({ input: child.stdout }).on("line", (line) => events.push(JSON.parse(line)));
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  let exit;
  exited.then((info) => {
    exit = info;
  });
  const ready = await waitFor(
    "the development world to be ready",
    () => {
      if (exit) throw new Error(`the world ended (${JSON.stringify(exit)}): ${errors}`);
      return events.find((e) => e.event === "ready");
    },
    { timeoutMs: 120_000 },
  );
  return {
    ready,
    events,
    stop: async () => {
      if (!exit) {
        process.kill(-child.pid, "SIGTERM");
        const done = await withTimeout(exited, 10_000, "the world to end").catch(() => undefined);
        if (!done) process.kill(-child.pid, "SIGKILL");
      }
      await exited;
      disown();
      return exited;
    },
  };
}

// Answers a file or folder dialog as a user types a path into it. The dialog opens on the
// recent places once there are some, where a typed folder does not open: the user goes home
// first (Alt+Home). A dialog still loading may drop the typing; then the user types again.
async function pickPath(app, title, chosen) {
  const xdotool = async (...args) => {
    const done = await run("xdotool", args, { env: app.env });
    if (done.code !== 0) throw new Error(`xdotool ${args.join(" ")}: ${done.stderr}`);
  };
  const name = `^${title.replace(/[.()]/g, "\\$&")}$`;
  const open = async () => (await run("xdotool", ["search", "--onlyvisible", "--name", name], { env: app.env })).code === 0;
  const id = await windowId(app, title);
  for (let attempt = 1; await open(); attempt += 1) {
    await xdotool("windowfocus", "--sync", id, "key", "--clearmodifiers", "alt+Home");
    await xdotool("windowfocus", "--sync", id, "key", "--clearmodifiers", "ctrl+l", "ctrl+a");
    await xdotool("type", "--delay", "5", chosen);
    await xdotool("key", "--clearmodifiers", "Return");
    // A typed folder is first opened; Return once more chooses it.
    const closed = await waitFor(`the dialog "${title}" to close`, async () => {
      if (!(await open())) return true;
      await xdotool("windowfocus", "--sync", id, "key", "--clearmodifiers", "Return");
      return false;
    }, { timeoutMs: 3_000, intervalMs: 500 }).catch((error) => {
      if (attempt >= 5) throw error;
      return false;
    });
    if (closed) return;
  }
}

const step = (driver, name) =>
  waitFor(
    `the wizard's ${name} step`,
    async () => (await driver.findElements({ css: `[data-view="SetupView"][data-step="${name}"]` })).length > 0,
    { timeoutMs: 30_000 },
  );

// Once no page change or fade runs (endless lamps aside).
const atRest = (driver) =>
  waitFor("the page at rest", async () =>
    driver.executeScript(
      `return !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]') &&
         document.getAnimations().every((a) => {
           const end = a.effect?.getComputedTiming().endTime ?? 0;
           return a.playState !== 'running' || !Number.isFinite(end) || end > 5000;
         });`,
    ),
  );

// A picture in each language, French (the page's own) last.
async function shots(driver, name) {
  for (const locale of ["en", "fr"]) {
    await setLocale(driver, locale);
    await atRest(driver);
    await screenshot(driver, `${name}-${locale}`);
  }
}

const inStore = (driver, id, body) =>
  driver.executeScript(
    `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     const store = pinia._s.get(arguments[0]);
     if (!store) return null;
     ${body}`,
    id,
  );

// The friends' rows with their unread marks, by name.
const unreadByFriend = (driver) =>
  driver.executeScript(
    `return Object.fromEntries([...document.querySelectorAll('[data-friend-row]')].map((row) => [
       row.querySelector('[data-friend-name]').textContent.trim(),
       Number(row.querySelector('[data-friend-unread]')?.dataset.friendUnread ?? 0),
     ]));`,
  );
const friendRowId = (driver, name) =>
  driver.executeScript(
    `return [...document.querySelectorAll('[data-friend-row]')]
       .find((row) => row.querySelector('[data-friend-name]').textContent.trim() === arguments[0])
       ?.dataset.friendRow ?? null;`,
    name,
  );
const openPanels = (driver) =>
  driver.executeScript("return [...document.querySelectorAll('[data-chat-panel]')].map((p) => p.dataset.chatPanel)");

// Plays the table from its panel's button until Escape ends the game, once at least that many
// snapshots were scored; resolves with the best score the game server gave this game.
async function playFromPanel(app, driver, world, { snapshots = 2 } = {}) {
  const scoresBefore = world.events.filter((e) => e.event === "score").length;
  await click(driver, "[data-play-button]");
  const player = await windowId(app, "Visual Pinball Player");
  await waitFor("the game in play", async () => inStore(driver, "soloPlay", "return store.isInPlay;"), {
    timeoutMs: 30_000,
  });
  // Snapshots reach the game server, which scores them.
  await waitFor(`${snapshots} snapshots scored`, async () =>
    world.events.filter((e) => e.event === "score").length >= scoresBefore + snapshots,
    { timeoutMs: 30_000 },
  );
  const escape = await run("xdotool", ["windowfocus", "--sync", player, "key", "--clearmodifiers", "Escape"], {
    env: app.env,
  });
  assert.equal(escape.code, 0, escape.stderr);
  await waitFor("the game to end", async () =>
    inStore(driver, "soloPlay", "return !store.isInPlay && !store.isSessionStarting && store.currentTableCode === null;"),
    { timeoutMs: 30_000 },
  );
  return Math.max(...world.events.filter((e) => e.event === "score").slice(scoresBefore).map((e) => e.score));
}

// A score's place among the others' (1 for the best).
const placeOf = (scores, score) => 1 + scores.filter((other) => other > score).length;

const digits = (text) => (text ?? "").replace(/\D/g, "");

// The desktop competition page's figures of the player: rank and points.
const myDesktopSeason = async (driver) => ({
  rank: await shownText(driver, "[data-my-rank]"),
  points: digits(await shownText(driver, "[data-my-points]")),
});

describe("the run command's development world", () => {
  let dataDir;
  let framebufferDir;
  let world;
  let app;
  let second;
  const driver = () => second?.driver ?? app.driver;

  before(async () => {
    dataDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-dev-world-"));
    world = await startWorld(dataDir);
    framebufferDir = await mkdtemp(path.join(os.tmpdir(), "tavrix-dev-world-screen-"));
    // In the world's program folder, as run.sh starts it; the screen's pixels show the game's
    // own windows.
    app = await startWithoutBrowser({ cwd: world.ready.programFolder, screen: { framebufferDir } });
  });

  after(async () => {
    await second?.stop();
    await app?.stop();
    const ended = await world?.stop();
    if (dataDir) await rm(dataDir, { recursive: true, force: true });
    if (framebufferDir) await rm(framebufferDir, { recursive: true, force: true });
    if (ended) assert.deepEqual(ended, { code: 0, signal: null }, "the world ends cleanly on SIGTERM");
  });

  it("takes a newcomer through the wizard to the home page", () =>
    explained(app, async () => {
      const vpx = world.ready.vpxFolder;
      // The world's update server: this build is the latest.
      const settings = await readBuildSettings();
      assert.equal((await fetch(settings.updaterEndpoint)).status, 204);
      await step(app.driver, "welcome");
      await shots(app.driver, "dev-world-1-wizard");
      await click(app.driver, '[data-action="next"]');

      await step(app.driver, "account");
      await click(app.driver, '[data-action="connect"]');
      // No browser to start: the page's address, in the page's language, to open by hand.
      const shown = await waitFor("the address to open by hand", async () =>
        app.driver.executeScript("return document.querySelector('[data-field=\"unopened-address\"]')?.value ?? null").then((value) => value ?? undefined),
      );
      assert.match(shown, /^http:\/\/127\.0\.0\.1:\d+\/fr\/account\/device\/register\?token=/);
      // The world registers the device by itself, as if the player signed in on that page.
      await step(app.driver, "configuration");
      assert.ok(world.events.some((e) => e.event === "device-registered"));

      await click(app.driver, '[data-action="use-existing"]');
      for (const [field, title, chosen] of [
        ["vpxBaseDir", "Exécutable de Visual Pinball X (VPinballX64.exe)", path.join(vpx, "VPinballX64.exe")],
        ["vpxVpmDir", "Programme d’installation de VPinMAME (Setup64.exe)", path.join(vpx, "VPinMAME", "Setup64.exe")],
        ["vpxTablesDir", "Dossier des tables", path.join(vpx, "Tables")],
        ["vpxRomsDir", "Dossier des ROMs", path.join(vpx, "VPinMAME", "roms")],
      ]) {
        await click(app.driver, `[data-browse="${field}"]`);
        await pickPath(app, title, chosen);
        await waitFor(`${field} chosen`, async () =>
          (await app.driver.findElement({ css: `[data-field="${field}"]` }).getAttribute("value")) === chosen,
        );
      }
      await shots(app.driver, "dev-world-1-wizard-vpx-folder");
      await click(app.driver, '[data-action="validate"]');

      await step(app.driver, "graphics");
      await waitFor("the graphics wizard to load", async () =>
        (await app.driver.findElements({ css: '[data-part="graphics-wizard"] [data-action="finish"]:enabled' })).length > 0,
      );
      await click(app.driver, '[data-part="graphics-wizard"] [data-action="finish"]');
      await step(app.driver, "finish");
      // A friend writes before the player reaches home.
      await waitFor("a friend's first line during the set-up", async () => world.events.some((e) => e.event === "chat"), {
        timeoutMs: 60_000,
      });
      await click(app.driver, '[data-action="restart"]');
      await sessionEnds(app.driver);
      await app.endSession().catch(() => undefined);
      second = await attachAfterRestart(app);

      await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", { timeoutMs: 45_000 });
      // A newcomer is offered the tour first.
      await click(driver(), '[data-part="tour-welcome"] [data-action="tour-skip"]');
      await waitFor("the feed with its art", async () =>
        driver().executeScript(
          `const images = [...document.querySelectorAll('[data-feed-card] img')];
           return document.querySelector('[data-feed-card="news:1"]') !== null && images.length >= 2 &&
             images.every((img) => img.complete && img.naturalWidth > 0);`,
        ),
        { timeoutMs: 30_000 },
      );
      // The friends come online once the player is, and write their few lines.
      await waitFor("the friends online", async () =>
        (await driver().executeScript("return document.querySelectorAll('[data-friend-name]').length")) >= 2,
        { timeoutMs: 30_000 },
      );
      // Every line, those of the set-up included, waits as unread on its friend's row and tab;
      // no panel opens by itself.
      const expected = Object.fromEntries(friends.map((name) => [name, chatLines[name].length]));
      await waitFor("the friends' lines as unread", async () =>
        world.events.filter((e) => e.event === "chat").length === chatLineCount &&
        isDeepStrictEqual(await unreadByFriend(driver()), expected),
        { timeoutMs: 60_000 },
      ).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await unreadByFriend(driver()))}`);
      });
      assert.deepEqual(await openPanels(driver()), []);
      const tabMarks = await driver().executeScript(
        "return [...document.querySelectorAll('[data-chat-tab] [data-chat-unread]')].map((m) => Number(m.dataset.chatUnread))",
      );
      assert.deepEqual(tabMarks.sort(), Object.values(expected).sort());
      await shots(driver(), "dev-world-2-home-unread");

      // A click on a friend opens the conversation, with every line; its mark goes.
      const carla = await friendRowId(driver(), "carla");
      await click(driver(), `[data-friend-row="${carla}"] [data-friend-name]`);
      await waitFor("carla's conversation", async () =>
        (await driver().findElements({ css: `[data-chat-panel="${carla}"] [data-chat-line]` })).length === chatLines.carla.length,
      );
      assert.deepEqual(await openPanels(driver()), [carla]);
      assert.deepEqual(await unreadByFriend(driver()), { ...expected, carla: 0 });
      await shots(driver(), "dev-world-2-home-chat");
      await click(driver(), `[data-chat-panel="${carla}"] [data-action="close-panel"]`);
      await waitFor("the chat panel folded", async () => (await openPanels(driver())).length === 0);
      await shots(driver(), "dev-world-2-home");
    }));

  let soloBest;
  let soloSnapshots;
  it("installs a table from the store and plays it with the fake VPX", () =>
    explained(app, async () => {
      await click(driver(), '[data-nav="main-store"]');
      await waitFor("the store", async () => (await pathname(driver())) === "/main/store");
      // The catalogue draws the cards in view; each says the size of the whole list.
      await waitFor("the twelve tables", () =>
        driver().executeScript(
          "return document.querySelector('[data-store-grid] [role=\"listitem\"]')?.getAttribute('aria-setsize') === '12'",
        ),
        { timeoutMs: 20_000 },
      );
      await driver().executeScript("document.querySelector('[data-store-grid]').scrollIntoView({ block: 'end' })");
      await waitFor("the table's card in view", async () =>
        (await driver().findElements({ css: `[data-store-catalog] [data-table-card="${table.code}"]` })).length === 1,
      );
      await waitFor("the store's art", async () =>
        driver().executeScript(
          `const images = [...document.querySelectorAll('[data-store-catalog] [data-table-card] img')].slice(0, 4);
           return images.length > 0 && images.every((img) => img.complete && img.naturalWidth > 0);`,
        ),
        { timeoutMs: 30_000 },
      );
      await shots(driver(), "dev-world-3-store");

      await click(driver(), `[data-store-catalog] [data-table-card="${table.code}"]`);
      await waitFor("the table page", async () => (await pathname(driver())) === `/main/table/${table.code}`);
      await waitFor("the install button", async () => (await shownText(driver(), "[data-play-button]")) === "Installer", {
        timeoutMs: 20_000,
      });
      await click(driver(), "[data-play-button]");
      await waitFor("the install under way", async () =>
        inStore(driver(), "installSession", "return store.busy;"),
      );
      // The world serves packages slowly enough for these pictures to show the progress.
      await shots(driver(), "dev-world-4-install-progress");
      await waitFor("the install to end", async () => inStore(driver(), "installSession", "return store.isSuccess;"), {
        timeoutMs: 60_000,
      });
      await shots(driver(), "dev-world-4-install");
      const manifest = (await pageState(driver(), "appState")).installationManifest;
      assert.deepEqual(manifest.map((t) => t.code), [table.code]);
      await inStore(driver(), "installSession", "store.close(); return null;");
      await waitFor("the play button", async () => (await shownText(driver(), "[data-play-button]")) === "Jouer");

      const scoredBefore = world.events.filter((e) => e.event === "score").length;
      soloBest = await playFromPanel(app, driver(), world);
      soloSnapshots = world.events.filter((e) => e.event === "score").length - scoredBefore;
      const best = String(soloBest);
      await waitFor("the panel back to Play", async () => (await shownText(driver(), "[data-play-button]")) === "Jouer", {
        timeoutMs: 30_000,
      });
      assert.equal((await pageState(driver(), "appState")).lastPlayedTableCode, table.code);
      // The game's best score is the player's record on the table page.
      await waitFor(`the record ${best}`, async () =>
        ((await shownText(driver(), '[data-card="record"]')) ?? "").replace(/\s/g, "").includes(best),
        { timeoutMs: 20_000 },
      );
      await shots(driver(), "dev-world-5-game-end");

      // The profile's records hold the game's score.
      await click(driver(), "[data-own-card]");
      await waitFor(`the profile's record ${best}`, async () =>
        digits(await shownText(driver(), `[data-best-score="${table.code}"]`)).includes(best),
        { timeoutMs: 20_000 },
      );
      await shots(driver(), "dev-world-6-profile");
      // So does the console home, on the table last played.
      await inStore(driver(), "consoleMode", "store.setActive(true); return null;");
      // The console opens on the twin of the page shown (the profile); the player goes home.
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/home')",
      );
      await waitFor("the console home", async () => (await pathname(driver())) === "/console/home", { timeoutMs: 20_000 });
      await waitFor(`the console home's best score ${best}`, async () =>
        digits(await shownText(driver(), "[data-home-best-score]")) === best,
        { timeoutMs: 20_000 },
      );
      await shots(driver(), "dev-world-6-console-home");
      await inStore(driver(), "consoleMode", "store.setActive(false); return null;");
      await waitFor("the desktop again", async () => (await pathname(driver())).startsWith("/main/"), { timeoutMs: 20_000 });
    }));

  // The tournament game's score, read as the player's best on the table by every page that
  // shows it: the tournament's board, the table page's record and board, the home hero.
  async function bestEverywhere(best) {
    const score = String(best);
    const mine = "[data-leaderboard] [data-row=\"record\"][data-current=\"true\"]";
    // A board draws the rows in view: it is scrolled in as it is read.
    const boardInView = () =>
      driver().executeScript("document.querySelector('[data-leaderboard]')?.scrollIntoView({ block: 'center' })");
    const reads = async (what, css) =>
      waitFor(`${what} ${score}`, async () => {
        if (css === mine) await boardInView();
        return digits(await shownText(driver(), css)).includes(score);
      }, {
        timeoutMs: 20_000,
      }).catch(async (error) => {
        throw new Error(`${error.message}: ${JSON.stringify(await shownText(driver(), css))}`);
      });
    await reads("the tournament's board", mine);
    await shots(driver(), "dev-world-8-tournament-board");
    await driver().executeScript(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])",
      `/main/table/${table.code}`,
    );
    await waitFor("the table page", async () => (await pathname(driver())) === `/main/table/${table.code}`);
    await reads("the table page's record", '[data-card="record"]');
    await reads("the table's board", mine);
    await shots(driver(), "dev-world-8-table-best");
    await click(driver(), '[data-nav="main-home"]');
    await waitFor("the home page", async () => (await pathname(driver())) === "/main/home");
    // The hero turns its slides; the table's comes back with the best.
    await waitFor(`the home hero's best ${score}`, async () =>
      (await shownText(driver(), '[data-slide-kind="continue"] [data-hero-text]')) !== null &&
      digits(await shownText(driver(), '[data-slide-kind="continue"] [data-hero-text]')).includes(score),
      { timeoutMs: 60_000 },
    ).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify(await shownText(driver(), "[data-hero-text]"))}`);
    });
    await shots(driver(), "dev-world-8-home-best");
  }

  let seasonPoints;
  let cupPlace;
  let tableBest;
  it("plays the season's running tournament and finds the points of its place in the season standings", () =>
    explained(app, async () => {
      const { width, height } = await driver().manage().window().getRect();
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
      await click(driver(), '[data-nav="main-competition"]');
      await waitFor("the competition page", async () => (await pathname(driver())) === "/main/competition");
      // A solo game earns no season points: the player is not ranked yet.
      await waitFor("the running tournament", async () =>
        (await driver().findElements({ css: `[data-active-tournament="${cup.publicId}"]` })).length === 1,
        { timeoutMs: 20_000 },
      );
      assert.deepEqual(await myDesktopSeason(driver()), { rank: "—", points: "0" });

      // The tournament's table is installed: its page in tournament mode, where the player joins.
      await click(driver(), '[data-action="play-tournament"]');
      let seen;
      await waitFor("the table page in tournament mode", async () => {
        seen = [await pathname(driver()), await shownText(driver(), "[data-play-button]")];
        return seen[0] === `/main/library/${table.code}?mode=tournament` && seen[1] === "Participer";
      }, { timeoutMs: 20_000 }).catch((error) => {
        throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
      });
      await click(driver(), "[data-play-button]");
      await waitFor("the player registered", async () => (await shownText(driver(), "[data-play-button]")) === "Jouer le tournoi", {
        timeoutMs: 20_000,
      });
      // Longer than the solo game: its score is the player's best on the table.
      const best = await playFromPanel(app, driver(), world, { snapshots: soloSnapshots + 1 });
      assert.ok(best > soloBest, `${best} > ${soloBest}`);
      tableBest = best;
      await bestEverywhere(best);
      cupPlace = placeOf(Object.values(tournamentScores[cup.publicId]), best);
      seasonPoints = String(pointsForPlace(cupPlace));
      // The season adds up the places of its own tournaments.
      const friendsTotals = friends.map((name) =>
        seasonTournaments.reduce((sum, id) => {
          const scores = [...Object.values(tournamentScores[id]), ...(id === cup.publicId ? [best] : [])];
          return sum + pointsForPlace(placeOf(scores, tournamentScores[id][name]));
        }, 0),
      );
      const seasonRank = String(placeOf(friendsTotals, Number(seasonPoints)));

      // The desktop standings: the player ranked with the points of their place.
      await click(driver(), '[data-nav="main-competition"]');
      await waitFor(`the player ranked #${seasonRank} with ${seasonPoints} points`, async () => {
        const mine = await myDesktopSeason(driver());
        return mine.rank === `#${seasonRank}` && mine.points === seasonPoints;
      }, { timeoutMs: 20_000 });
      const podium = await driver().executeScript(
        `return [...document.querySelectorAll('[data-podium-place]')].map((p) =>
           p.dataset.podiumPlace + ':' + p.querySelector('[data-player-name]').textContent.trim());`,
      );
      assert.ok(podium.includes(`${seasonRank}:ada`), JSON.stringify(podium));
      await shots(driver(), "dev-world-8-competition-standings");

      // The console's season standings: the season's board and "My season".
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1080 });
      await inStore(driver(), "consoleMode", "store.setActive(true); return null;");
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/competition')",
      );
      await waitFor("the console competition", async () => (await pathname(driver())) === "/console/competition", {
        timeoutMs: 20_000,
      });
      await waitFor(`the player's row on the season board with ${seasonPoints} points`, async () => {
        const mine = await shownText(driver(), '[data-board="season"] [data-row="record"].is-me');
        return mine !== null && mine.includes("ada") && digits(mine) === `${seasonRank}${seasonPoints}`;
      }, { timeoutMs: 20_000 });
      await waitFor(`"my season" at #${seasonRank}`, async () =>
        (await shownText(driver(), "[data-my-season] [data-my-rank]")) === `${seasonRank}ᵉ sur ${friends.length + 1}` &&
        digits(await shownText(driver(), "[data-my-season] [data-my-points]")) === seasonPoints,
        { timeoutMs: 20_000 },
      );
      await shots(driver(), "dev-world-8-console-competition");
      await inStore(driver(), "consoleMode", "store.setActive(false); return null;");
      await waitFor("the desktop again", async () => (await pathname(driver())).startsWith("/main/"), { timeoutMs: 20_000 });
      await driver().manage().window().setRect({ x: 0, y: 0, width, height });
    }));

  // The table of today's door, installed from its prompt.
  let doorTable = null;
  it("plays today's advent door as a tournament game on the desktop and the console, its score on the door's board", () =>
    explained(app, async () => {
      const { width, height } = await driver().manage().window().getRect();
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
      const calendar = (await (await fetch(`${world.ready.webApi}/api/v1/advent/current`)).json()).data;
      const door = calendar.days.find((d) => d.state === "live");
      const publicId = door.tournament.publicId;
      const board = `tournament_${publicId}`;
      doorTable = door.game.code;

      // The door's table is not installed: the prompt, the install, then its page in tournament mode.
      await click(driver(), '[data-nav="main-advent"]');
      await waitFor("the advent page", async () => (await pathname(driver())) === "/main/advent", { timeoutMs: 20_000 });
      await click(driver(), '[data-action="play-door"]');
      await click(driver(), '[data-dialog="table-install-prompt"] [data-action="install-now"]');
      await waitFor("the door's table installed", async () =>
        inStore(driver(), "appState", `return store.installationManifest.some((t) => t.code === '${door.game.code}');`),
        { timeoutMs: 90_000 },
      );
      if ((await driver().findElements({ css: '[data-action="close-install"]' })).length > 0)
        await click(driver(), '[data-action="close-install"]');
      let seen;
      await waitFor("the door's table page in tournament mode", async () => {
        seen = [await pathname(driver()), await shownText(driver(), "[data-play-button]")];
        return seen[0] === `/main/library/${door.game.code}?mode=tournament` && seen[1] === "Jouer le tournoi";
      }, { timeoutMs: 20_000 }).catch((error) => {
        throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
      });
      await shots(driver(), "dev-world-9-advent-door-table");
      const tournamentOfGame = () => inStore(driver(), "soloPlay", "return store.currentTournamentId;");
      const scoresBefore = world.events.filter((e) => e.event === "score").length;
      const startedIn = waitFor("the door's tournament game", async () => (await tournamentOfGame()) === publicId, {
        timeoutMs: 30_000,
      });
      const best = await playFromPanel(app, driver(), world);
      await startedIn;
      assert.ok(world.events.filter((e) => e.event === "score").length > scoresBefore);

      // The door's board on the calendar holds the score.
      await click(driver(), '[data-nav="main-advent"]');
      await waitFor("the player's score on the door's board", async () => {
        const text = await shownText(driver(), `[data-leaderboard-id="${board}"]`);
        return text !== null && text.includes("ada") && digits(text).includes(String(best));
      }, { timeoutMs: 20_000 });
      await shots(driver(), "dev-world-9-advent-door-board");

      // The console's door plays the same tournament on the installed table.
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1080 });
      await inStore(driver(), "consoleMode", "store.setActive(true); return null;");
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/advent')",
      );
      await waitFor("the console advent page", async () => (await pathname(driver())) === "/console/advent", {
        timeoutMs: 20_000,
      });
      // Today's door is the rail's first card and takes the focus; Enter selects it.
      await waitFor("today's door focused", () =>
        driver().executeScript(
          `return document.querySelector('[data-door="${door.dayNumber}"] [data-focused="true"], [data-door="${door.dayNumber}"][data-focused="true"]') !== null`,
        ),
        { timeoutMs: 20_000 },
      );
      await driver().actions({ async: true }).sendKeys(Key.ENTER).perform();
      await waitFor("the door's tournament game on the console", async () => (await tournamentOfGame()) === publicId, {
        timeoutMs: 30_000,
      });
      const player = await windowId(app, "Visual Pinball Player");
      await waitFor("the game in play", async () => inStore(driver(), "soloPlay", "return store.isInPlay;"), { timeoutMs: 30_000 });
      const escape = await run("xdotool", ["windowfocus", "--sync", player, "key", "--clearmodifiers", "Escape"], { env: app.env });
      assert.equal(escape.code, 0, escape.stderr);
      await waitFor("the game to end", async () =>
        inStore(driver(), "soloPlay", "return !store.isInPlay && !store.isSessionStarting && store.currentTableCode === null;"),
        { timeoutMs: 30_000 },
      );
      await inStore(driver(), "consoleMode", "store.setActive(false); return null;");
      await waitFor("the desktop again", async () => (await pathname(driver())).startsWith("/main/"), { timeoutMs: 20_000 });
      await driver().manage().window().setRect({ x: 0, y: 0, width, height });
    }));

  it("plays a friend's match through, from her lobby to the result", () =>
    explained(app, async () => {
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
      const match = () => pageState(driver(), "onlineMatch");
      const phase = async () => (await match()).lastSnapshot?.phase ?? null;
      await click(driver(), '[data-action="play"]');
      await waitFor("the play hub", async () => (await pathname(driver())) === "/main/play");
      await click(driver(), '[data-play-mode="online"]');
      // Carla waits in the lobby of her public match on the installed table.
      await click(driver(), "[data-friend-match] [data-friend-match-join]");
      await waitFor("the lobby", async () => (await pathname(driver())).startsWith("/nakama/match/"), { timeoutMs: 30_000 });
      let seen;
      await waitFor("the host and the player in the lobby", async () => {
        const snapshot = (await match()).lastSnapshot;
        seen = snapshot;
        return (
          snapshot?.phase === "LOBBY" &&
          snapshot.host_username === "carla" &&
          isDeepStrictEqual(snapshot.players.map((p) => [p.username, p.ready]), [["carla", true], ["ada", false]])
        );
      }, { timeoutMs: 20_000 }).catch((error) => {
        throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
      });
      await shots(driver(), "dev-world-10-match-lobby");

      // Ready: the countdown, the start, the game in VPX with the match's ranking.
      await click(driver(), "[data-match-ready]");
      await waitFor("the countdown", async () => (await phase()) === "COUNTDOWN");
      await waitFor("the game", async () => (await phase()) === "IN_GAME", { timeoutMs: 60_000 });
      await windowId(app, "Visual Pinball Player");
      await waitFor("both players ranked", async () =>
        (await driver().findElements({ css: "[data-match-ranking] tbody tr" })).length === 2,
        { timeoutMs: 30_000 },
      );
      await waitFor("a score of the player's in the ranking", async () =>
        (await match()).liveRanking.some((row) => row.username === "ada" && Number(row.score) > 0),
        { timeoutMs: 30_000 },
      );
      await screenshot(driver(), "dev-world-10-match-in-game-fr");
      // The game's window with the match's overlay over it.
      await screenPicture(framebufferDir, "dev-world-10-match-hud-fr");

      // The clock runs out: the last uploads, then the result.
      await waitFor("the result", async () => (await phase()) === "RESULT", { timeoutMs: 90_000 });
      assert.ok(world.events.some((e) => e.event === "match-phase" && e.phase === "WAIT_FOR_END"));
      await waitFor("the result's table", async () =>
        (await driver().findElements({ css: "[data-match-result] tbody tr" })).length === 2,
      );
      const result = (await match()).resultPayload;
      assert.deepEqual(result.leaderboard.map((row) => row.username).sort(), ["ada", "carla"]);
      await shots(driver(), "dev-world-10-match-result");
      await click(driver(), "[data-match-leave]");
      await waitFor("the online hub", async () => (await pathname(driver())) === "/main/play?mode=online");
    }));

  it("keeps the account, the installed table and the records when the world starts again on its data", () =>
    explained(app, async () => {
      const best = tableBest;
      const ended = await world.stop();
      assert.deepEqual(ended, { code: 0, signal: null }, "the world ends cleanly on SIGTERM");
      world = await startWorld(dataDir, { fresh: false });
      // The program starts again too, as a second run.sh does.
      await driver()
        .executeScript("window.__TAVRIX__.invoke('plugin:process|restart'); return null;")
        .catch(() => undefined);
      await sessionEnds(driver());
      await second?.stop();
      second = await attachAfterRestart(app);

      await waitFor("the home page, signed in", async () => (await pathname(driver())) === "/main/home", {
        timeoutMs: 45_000,
      });
      const state = await pageState(driver(), "appState");
      assert.equal(state.userProfile?.username, "ada");
      assert.deepEqual(
        state.installationManifest.map((t) => t.code).sort(),
        [table.code, ...(doorTable ? [doorTable] : [])].sort(),
      );
      // What was said stays said: bruno's lines still wait unread, carla's were read, and no
      // friend writes them again; no panel opens.
      const expected = { ...Object.fromEntries(friends.map((name) => [name, chatLines[name].length])), carla: 0 };
      await waitFor("the friends' lines as the player left them", async () =>
        isDeepStrictEqual(await unreadByFriend(driver()), expected) && world.events.some((e) => e.event === "player-online"),
        { timeoutMs: 60_000 },
      );
      assert.deepEqual(world.events.filter((e) => e.event === "chat"), []);
      assert.deepEqual(await openPanels(driver()), []);
      await shots(driver(), "dev-world-7-second-run-home");
      // The player's record is still theirs.
      await click(driver(), "[data-own-card]");
      await waitFor(`the profile's record ${best}`, async () =>
        (await shownText(driver(), `[data-best-score="${table.code}"]`) ?? "").replace(/\D/g, "").includes(String(best)),
        { timeoutMs: 20_000 },
      );
      // So are the season's points of the tournament game, and the tournament's result in the
      // season's tournaments as this new page loads them. The address names the tab: the friends'
      // new lines may cover the page's own tabs.
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/main/competition?tab=tournaments')",
      );
      await waitFor(`the season's ${seasonPoints} points`, async () => (await myDesktopSeason(driver())).points === seasonPoints, {
        timeoutMs: 20_000,
      });
      await waitFor(`the player's place #${cupPlace} in the tournament`, async () =>
        ((await shownText(driver(), `[data-tournament="${cup.publicId}"]`)) ?? "").includes(`#${cupPlace}`),
        { timeoutMs: 20_000 },
      );
      await shots(driver(), "dev-world-9-second-run-competition-tournaments");
    }));
});
