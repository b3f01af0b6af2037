// Table installs and a solo game in the real program, against the fake web API, the fake game
// server and the fake VPX: a second install asked for while one runs is refused and the
// dialog keeps the first one's progress, then runs once the first is done; a package with a bad signature leaves nothing behind; then a whole solo game on the
// installed table, from the launch (its spinner moving while the start waits) to the score
// session closed after VPX ends, with the snapshots the fake emulator sends uploaded and no
// secret in the log; and the text reader of these tests reads only what a user sees.
import assert from "node:assert/strict";
import { chmod, copyFile, mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, run, waitFor } from "../harness.mjs";
import {
  buildFrameworkPackage,
  fakeBrowser,
  layOutVpx,
  pageState,
  pathname,
  restartAttached,
  screenshots,
  startService,
  startWithBrowser,
  textOf,
  vpxFolderSettings,
} from "./boot-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";

// Reads one of the page's stores through the Vue application on #app.
const inStore = (driver, id, body) =>
  driver.executeScript(
    `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     const store = pinia._s.get(arguments[0]);
     if (!store) return null;
     ${body}`,
    id,
  );

const installView = (driver) =>
  inStore(
    driver,
    "installSession",
    `return { open: store.open, gameId: store.gameId, state: store.state, progress: store.progress,
              success: store.isSuccess, failed: store.isFailed };`,
  );

async function exists(file) {
  try {
    await readFile(file);
    return true;
  } catch {
    return false;
  }
}

async function listing(folder) {
  try {
    return await readdir(folder);
  } catch {
    return [];
  }
}

// The body of an HTTP RPC as the client sends it: the JSON text of the JSON text.
const rpcPayload = (request) => JSON.parse(JSON.parse(request.body));

describe("table installs and a solo game", () => {
  let service;
  let gameServer;
  let browser;
  let app;
  let session;
  let folder;
  let apiKey;
  let scratch;
  let vpxRecord;
  let keyLog;
  let settingsHeld = null;
  const packages = {};

  const driver = () => session?.driver ?? app.driver;

  before(async () => {
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-play-"));
    vpxRecord = path.join(scratch, "vpx-record.json");
    keyLog = path.join(scratch, "vpx-keys.log");
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: vpxRecord, key_log: keyLog }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const afmFiles = tableFiles("afm", "afm_113b", 1024 * 1024);
    const mmFiles = tableFiles("mm", "mm_109c", 1024 * 1024);
    packages.afm = { files: afmFiles, bytes: await buildTablePackage({ code: "afm", name: "Attack From Mars", files: afmFiles }) };
    packages.mm = { files: mmFiles, bytes: await buildTablePackage({ code: "mm", name: "Medieval Madness", files: mmFiles }) };
    packages.bad = {
      files: tableFiles("bad", "bad_10"),
    };
    packages.bad.bytes = await buildTablePackage({ code: "bad", name: "Bad", files: packages.bad.files, key: "stranger" });

    const data = (body, status = 200) => ({ status, body: { data: body } });
    const games = [
      { id: 12, code: "afm", name: "Attack From Mars", brand: { name: "Bally" }, releaseYear: 1995 },
      { id: 13, code: "mm", name: "Medieval Madness", brand: { name: "Williams" }, releaseYear: 1997 },
      { id: 14, code: "bad", name: "Bad Table", brand: { name: "Nobody" }, releaseYear: 2000 },
    ];
    const routes = {
      // Held while a test wants the launch to stay in its start.
      "GET /api/v1/games/afm/solo-play-settings": () => {
        const answer = data({ rom: "afm_113b", tableAuthor: "Ada", dmd: null, nvramPath: null });
        return settingsHeld ? settingsHeld.then(() => answer) : answer;
      },
      "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
    };
    for (const game of games) {
      routes[`GET /api/v1/games/${game.id}`] = data({ ...game, logo: "" });
      routes[`GET /api/v1/games/${game.id}/latest-release`] = () =>
        data({ url: `${service.url}/files/${game.code}.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null });
      // Slow enough for the progress and the second request to be seen.
      routes[`GET /files/${game.code}.vpxpack`] = () => ({
        bytes: packages[game.code].bytes,
        chunkBytes: 64 * 1024,
        chunkDelayMs: 200,
      });
    }
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      routes,
      profile: { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e01", username: "ada", initials: "AL", email: "ada@example.org" },
    });
    gameServer = await startFakeGameServer({ port: 7350 });
    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    apiKey = service.issueApiKey("e2e-host");
    await waitFor("the set-up page", async () => (await pathname(driver())) === "/setup", { timeoutMs: 30_000 });
    session = await restartAttached(
      app,
      { isFirstRun: false, hasCompletedAppTour: true, apiKey, vpx_is_standalone: true, ...vpxFolderSettings(folder) },
      { device_id: "e2e-host" },
    );
    await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", { timeoutMs: 45_000 });
    await waitFor(
      "the game-server connection",
      async () => inStore(driver(), "nakamaState", "return store.isConnected === true;"),
      { timeoutMs: 30_000 },
    );
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await gameServer?.close();
    await browser?.remove();
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  it("refuses a second install while one runs, then runs it once the first is done", () =>
    explained(app, async () => {
      const refused = await inStore(
        driver(),
        "installSession",
        "store.start('12'); return store.start(13);",
      );
      assert.equal(refused, false);
      const installedCodes = async () =>
        (await pageState(driver(), "appState")).installationManifest.map((t) => t.code);
      const runs = { 12: [], 13: [] };
      let shot = false;
      for (const [id, code] of [["12", "afm"], ["13", "mm"]]) {
        if (id === "13") await inStore(driver(), "installSession", "store.start(13); return null;");
        await waitFor(
          `table ${code} in the manifest`,
          async () => {
            const view = await installView(driver());
            runs[id].push(view);
            // Taken once the first download shows its progress.
            if (!shot && view.gameId === "12" && view.state === "downloading" && view.progress > 0) {
              shot = true;
              await screenshots(driver(), "install-1-progress");
            }
            return (await installedCodes()).includes(code) && view.success;
          },
          { timeoutMs: 90_000, intervalMs: 20 },
        );
      }
      // The refused request never took the dialog from the first install.
      assert.deepEqual([...new Set(runs[12].map((v) => v.gameId))], ["12"]);
      for (const run of [runs[12], runs[13]]) {
        const downloading = run.filter((v) => v.state === "downloading").map((v) => v.progress);
        assert.ok(
          downloading.some((p) => p > 0 && p < 100),
          `a download progress between 0 and 100 (${JSON.stringify(downloading)})`,
        );
      }
      for (const [code, pkg] of [["afm", packages.afm], ["mm", packages.mm]]) {
        const [table, rom] = pkg.files;
        assert.deepEqual(await readFile(path.join(folder, "Tables", table.name)), table.bytes, code);
        assert.deepEqual(await readFile(path.join(folder, "VPinMAME", "roms", rom.name)), rom.bytes, code);
      }
      assert.deepEqual((await listing(app.dirs.pageTemp)).filter((name) => name.includes(".vpxpack")), []);
      const text = await textOf(driver(), "[data-install-state]");
      assert.equal(text, "La table est installée.");
      await screenshots(driver(), "install-2-success");
      await inStore(driver(), "installSession", "store.close(); return null;");
    }));

  it("leaves nothing behind for a package with a bad signature", () =>
    explained(app, async () => {
      await inStore(driver(), "installSession", "store.start(14); return null;");
      const view = await waitFor("the failed install", async () => {
        const current = await installView(driver());
        return current.failed ? current : undefined;
      }, { timeoutMs: 60_000 });
      assert.match(view.state, /signature/i);
      assert.equal(await textOf(driver(), "[data-install-state]"), view.state);
      await screenshots(driver(), "install-3-bad-signature");
      const codes = (await pageState(driver(), "appState")).installationManifest.map((t) => t.code);
      assert.deepEqual(codes.sort(), ["afm", "mm"]);
      assert.equal(await exists(path.join(folder, "Tables", "bad.vpx")), false);
      assert.equal(await exists(path.join(folder, "VPinMAME", "roms", "bad_10.zip")), false);
      assert.deepEqual(
        (await listing(app.dirs.pageTemp)).filter((name) => name.includes(".vpxpack")),
        [],
      );
      await inStore(driver(), "installSession", "store.close(); return null;");
    }));

  it("plays a whole solo game with its score session", () =>
    explained(app, async () => {
      // The boot read VPX's version from the PE file; the game runs the fake program.
      const exe = path.join(folder, "VPinballX64.exe");
      await copyFile(path.join(path.dirname(app.program), "..", "tests", "fakes", "fake_vpx", "fake_vpx"), exe);
      await chmod(exe, 0o755);

      let release = () => undefined;
      settingsHeld = new Promise((resolve) => {
        release = resolve;
      });
      await inStore(driver(), "soloPlay", "store.startGame('afm').catch(() => undefined); return null;");
      try {
        // While the game starts its busy indicators move; only decoration rests.
        const starting = await waitFor("the launch dialog's spinner", async () => {
          const seen = await driver().executeScript(
            `const spinner = document.querySelector('[data-solo-starting] .animate-spin');
             if (spinner === null) return null;
             const running = document.getAnimations().filter((a) => a.playState === 'running');
             return { motion: document.documentElement.dataset.motion ?? null,
                      spinner: spinner.getAnimations().map((a) => a.playState),
                      decorRunning: running.filter((a) => a.effect?.target?.closest('.motion-decor')).length };`,
          );
          return seen?.spinner.length > 0 ? seen : undefined;
        });
        assert.deepEqual(starting, { motion: "resting", spinner: ["running"], decorRunning: 0 });
        await screenshots(driver(), "solo-0-starting");
        // Still starting: the pictures show the start, not the game.
        assert.equal(await inStore(driver(), "soloPlay", "return store.isSessionStarting && !store.isInPlay;"), true);
      } finally {
        release();
        settingsHeld = null;
      }
      const record = await waitFor("VPX to start", async () =>
        (await exists(vpxRecord)) ? JSON.parse(await readFile(vpxRecord, "utf8")) : undefined,
        { timeoutMs: 60_000 },
      );
      assert.equal(record.args_ok, true);
      assert.deepEqual(record.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);

      await waitFor("the score session", async () => inStore(driver(), "soloPlay", "return store.isInPlay;"), {
        timeoutMs: 30_000,
      });
      const submissions = () => gameServer.requests.filter((r) => r.path === "/v2/rpc/submit_solo_score_rpc");
      await waitFor("two snapshots uploaded", async () => submissions().length >= 2, { timeoutMs: 30_000 });
      await screenshots(driver(), "solo-1-in-play");

      // Coin and Start held together: the exit combo sends Escape to VPX.
      const keys = (action) => run("xdotool", [action, "5", "1"], { env: app.env });
      await keys("keydown");
      try {
        await waitFor("VPX to end", async () => (await readFile(keyLog, "utf8").catch(() => "")).includes("press 9"), {
          timeoutMs: 20_000,
        });
      } finally {
        await keys("keyup");
      }
      const ended = await waitFor(
        "the score session to close",
        async () => gameServer.requests.find((r) => r.path === "/v2/rpc/end_solo_game_rpc"),
        { timeoutMs: 20_000 },
      );
      await waitFor("the controller back to idle", async () =>
        inStore(driver(), "soloPlay", "return !store.isInPlay && !store.isSessionStarting && store.currentTableCode === null;"),
      );

      const starts = gameServer.requests.filter((r) => r.path === "/v2/rpc/start_solo_game_rpc");
      assert.equal(starts.length, 1);
      assert.deepEqual(rpcPayload(starts[0]), { rom: "afm_113b" });
      const sent = submissions().map(rpcPayload);
      assert.ok(sent.every((p) => p.rom === "afm_113b" && typeof p.file === "string" && p.signature?.kid === 7));
      assert.deepEqual(sent.map((p) => p.seq), sent.map((_, i) => sent[0].seq + i));
      assert.ok(submissions().every((r) => r.at <= ended.at), "every upload before the end");
      const closed = Array.from(gameServer.scoreSessions.values()).filter((s) => s.kind === "solo");
      assert.equal(closed.length, 1);
      assert.equal(closed[0].closed, true);
      assert.equal(closed[0].submissions, sent.length);

      const log = await readFile(app.logFile(), "utf8");
      const counters = /\[solo\] Solo counters (\{.*\})/.exec(log);
      assert.ok(counters, "the counters line");
      const figures = JSON.parse(counters[1]);
      assert.equal(figures.uploaded, sent.length);
      assert.equal(figures.received, figures.uploaded, "every received snapshot was uploaded before the end");
      assert.match(log, /\[solo\] Solo session cleaned \{"reason":"vpx_ended"\}/);
      assert.match(log, /\[solo\] GAMEINFO received \{"expectedRom":"afm_113b","vpmRom":"tst_100"\}/);

      const secrets = new Set([apiKey, closed[0].token, closed[0].nonce]);
      for (const request of [...submissions(), ended]) secrets.add(rpcPayload(request).upload_token);
      for (const secret of secrets) {
        assert.ok(typeof secret === "string" && secret.length >= 8, "a secret to look for");
        assert.equal(log.includes(secret), false, `the log holds a secret (${secret.slice(0, 4)}…)`);
      }
      const stored = (await pageState(driver(), "appState")).lastPlayedTableCode;
      assert.equal(stored, "afm");
    }));

  it("reads a box's text as the user sees it: a clamped box's lines, never hidden words", () =>
    explained(app, async () => {
      await driver().executeScript(
        `const box = (id, style, html) => {
           const el = document.createElement('p');
           el.id = id;
           el.setAttribute('style', 'width: 12rem; ' + style);
           el.innerHTML = html;
           document.body.append(el);
         };
         box('probe-clamped', 'display: -webkit-box; -webkit-line-clamp: 1; -webkit-box-orient: vertical; overflow: hidden;',
             'Attack From Mars, Medieval Madness and Twilight Zone');
         box('probe-hidden', '', '<span style="visibility: hidden">hidden words</span>');
         box('probe-mixed', '', 'shown <span style="display: none">gone</span><span style="visibility: hidden">hidden</span>');`,
      );
      try {
        const read = (id) => textOf(driver(), `#${id}`, { timeoutMs: 300 });
        assert.equal(await read("probe-clamped"), "Attack From Mars, Medieval Madness and Twilight Zone");
        assert.equal(await read("probe-hidden"), "");
        assert.equal((await read("probe-mixed")).trim(), "shown");
      } finally {
        await driver().executeScript(
          "for (const id of ['probe-clamped', 'probe-hidden', 'probe-mixed']) document.getElementById(id)?.remove();",
        );
      }
    }));
});
