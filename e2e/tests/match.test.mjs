// An online match in the real program, from the play hub to the result: the player reaches the
// hub from the header, joins a friend's private match by its code, the fake game server drives
// the phases, the fake VPX plays the table and is closed by the player during the match, then
// restarted from the match view.
import assert from "node:assert/strict";
import { copyFile, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { md5 } from "../fake-web-api.mjs";
import { explained, readBuildSettings, run, waitFor } from "../harness.mjs";
import { focusOf, nameOf, press, spoken } from "./focus-support.mjs";
import {
  attachAfterRestart,
  buildFrameworkPackage,
  click,
  layOutVpx,
  pageState,
  pathname,
  screenshots,
  seedAndRestart,
  startService,
  startWithBrowser,
  textOf,
  fakeBrowser,
  windowId,
} from "./boot-support.mjs";

const table = { code: "tst", name: "Fake Table", rom: "tst_100" };
const tableFile = "Fake Table.vpx";
const romFile = "tst_100.zip";
const profile = { id: 7, uuid: "5f0c2d1e-7a8b-4c9d-8e0f-1a2b3c4d5e6f", username: "ada" };
const day = 86_400_000;
const tournament = {
  publicId: "T-e2e",
  name: "Coupe d’hiver",
  startsAt: new Date(Date.now() - day).toISOString(),
  endsAt: new Date(Date.now() + 6 * day).toISOString(),
  status: "active",
  registered: false,
  autoRegister: false,
  advent: null,
  season: null,
  game: { code: table.code, name: table.name, slug: table.code },
  nakamaLeaderboardId: "",
  winner: null,
  myResult: null,
  participants: 3,
};

function fakeVpxProgram() {
  const program = process.env.TAVRIX_PROGRAM
    ? path.resolve(process.env.TAVRIX_PROGRAM)
    : path.resolve("..", "build-test", "src", "tavrix");
  return path.join(path.dirname(program), "..", "tests", "fakes", "fake_vpx", "fake_vpx");
}

describe("an online match", () => {
  let service;
  let game;
  let app;
  let session;
  let browser;
  let folder;
  let rival;
  let matchId;
  let hers;
  let scratch;
  // The fake VPX shows its table only while this file exists, and writes its pid to the record.
  let playerWindowGate;
  let vpxRecord;

  const driver = () => session?.driver ?? app.driver;
  const push = (op, payload) => game.pushMatchData(matchId, op, payload);
  const sentOps = () => game.matchDataSent.map((m) => m.op_code);
  const rpcs = (id) => game.requests.filter((r) => r.path === `/v2/rpc/${id}`);
  const match = () => pageState(driver(), "onlineMatch");

  before(async () => {
    const settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-match-"));
    playerWindowGate = path.join(scratch, "vpx-window");
    vpxRecord = path.join(scratch, "vpx.json");
    await writeFile(playerWindowGate, "");
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    await writeFile(vpxConfig, JSON.stringify({ record: vpxRecord, window_after_file: playerWindowGate }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;
    game = await startFakeGameServer({ port: settings.gameServerPort, tables: [table] });
    // A friend waits in the lobby of her own match.
    const ada = game.addUser({ username: "ada", customId: profile.uuid });
    const carla = game.addUser({ username: "Carla" });
    hers = game.createMatch(carla, { table_code: table.code, is_public: true, game_name: "Soirée de Carla" });
    game.befriend(ada, carla);
    game.setStatus(carla, JSON.stringify({ v: 1, s: "lobby", t: table.code, m: hers.match_id }));
    service = await startService({
      profile,
      framework: {
        version: 4,
        vpinmameVersion: "3.6.0",
        zentoloVersion: null,
        bytes: await buildFrameworkPackage("/dev/null"),
      },
      routes: {
        [`GET /api/v1/games/${table.code}/solo-play-settings`]: {
          body: { data: { rom: table.rom, tableAuthor: "E2E", nvramPath: null } },
        },
        "GET /api/v1/tournaments/active": { body: { data: [tournament] } },
      },
    });
    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    const tableBytes = Buffer.from("a fake table");
    const romBytes = Buffer.from("a fake rom");
    await writeFile(path.join(folder, "Tables", tableFile), tableBytes);
    await writeFile(path.join(folder, "VPinMAME", "roms", romFile), romBytes);
    const apiKey = service.issueApiKey("e2e-host");
    await waitFor("the set-up page", async () => (await pathname(driver())) === "/setup", {
      timeoutMs: 30_000,
    });
    await seedAndRestart(
      driver(),
      {
        isFirstRun: false,
        hasCompletedAppTour: true,
        apiKey,
        vpx_is_standalone: true,
        vpx_base_dir: path.join(folder, "VPinballX64.exe"),
        vpx_tables_dir: path.join(folder, "Tables"),
        vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
        vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
        installation_manifest: [
          {
            code: table.code,
            name: table.name,
            brand: "Tavrix",
            year: "2026",
            version: "1.0",
            image: "",
            tableAuthor: "E2E",
            dmd: null,
            hasNvram: false,
            files: [
              { software: "VPX", subset: "tables", filename: tableFile, md5: md5(tableBytes) },
              { software: "PINMAME", subset: "roms", filename: romFile, md5: md5(romBytes) },
            ],
          },
        ],
      },
      { device_id: "e2e-host" },
    );
    await app.endSession().catch(() => undefined);
    session = await attachAfterRestart(app);
    await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", {
      timeoutMs: 45_000,
    });
    // The boot read the VPX version from the PE file; the game runs the fake VPX.
    await copyFile(fakeVpxProgram(), path.join(folder, "VPinballX64.exe"));
    rival = game.addUser({ username: "Rival" });
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await game?.close();
    await browser?.remove();
    delete process.env.FAKE_VPX_CONFIG;
    if (scratch) await rm(scratch, { recursive: true, force: true });
  });

  // The player's id once the page is connected to the game server.
  const meOnServer = () =>
    waitFor("the page on the game server", async () => {
      const user = game.userByName("ada");
      return user && game.connectedSockets(user.id) > 0 ? user.id : undefined;
    }, { timeoutMs: 30_000 });

  const onPage = (selector) => async () => (await driver().findElements({ css: selector })).length > 0;

  // The match control holding the focus (its data-match- mark) and the text describing it.
  const focusedMatchControl = () =>
    driver().executeScript(`const e = document.activeElement;
      const mark = [...(e?.attributes ?? [])].map((a) => a.name).find((n) => n.startsWith('data-match-')) ?? null;
      const by = e?.getAttribute('aria-describedby');
      return { mark, description: by ? document.getElementById(by)?.textContent.trim() ?? '' : '' };`);
  const focusOn = (mark, described) =>
    waitFor(`the focus on ${mark}, described by "${described}"`, async () => {
      const now = await focusedMatchControl();
      return now.mark === mark && now.description.includes(described);
    });

  it("joins through an invitation's toast, then leaves back to the hub", () =>
    explained(app, async () => {
      const me = await meOnServer();
      const invited = game.createMatch(rival, { table_code: table.code, is_public: true }).match_id;
      game.pushNotification(me, {
        subject: "match invitation",
        code: 100,
        sender_id: rival,
        content: { match_id: invited, inviter_username: "Rival" },
      });
      // Clicked once the toast has finished coming in.
      const action = '[data-sonner-toast][data-front="true"][data-mounted="true"][data-visible="true"] [data-button]';
      await waitFor("the invitation", onPage(action));
      // The toast goes after a few seconds unless the pointer is on it.
      await click(driver(), action, { pointing: true });
      await waitFor("the lobby", async () => (await pathname(driver())) === `/nakama/match/${invited}`, {
        timeoutMs: 30_000,
      });
      await click(driver(), "[data-match-leave]");
      await waitFor("the online hub", async () => (await pathname(driver())) === "/main/play?mode=online");
      assert.equal((await pageState(driver(), "onlineMatch")).matchId, null);
    }));

  it("names and speaks an invitation's toast, takes Alt+T to its action, and keeps the focus on the page in the lobby and after leaving", () =>
    explained(app, async () => {
      const me = await waitFor("the page on the game server", async () => {
        const user = game.userByName("ada");
        return user && game.connectedSockets(user.id) > 0 ? user.id : undefined;
      }, { timeoutMs: 30_000 });
      const invited = game.createMatch(rival, { table_code: table.code, is_public: true }).match_id;
      game.pushNotification(me, {
        subject: "match invitation",
        code: 100,
        sender_id: rival,
        content: { match_id: invited, inviter_username: "Rival" },
      });
      const toast = '[data-sonner-toast][data-front="true"][data-mounted="true"]';
      await waitFor("the invitation", onPage(`${toast} [data-button]`));
      const [title, action] = await driver().executeScript(
        "const t = document.querySelector(arguments[0]); return [t.querySelector('[data-title]').textContent, t.querySelector('[data-button]').textContent];",
        toast,
      );
      // Spoken with the way to its action.
      await waitFor("the invitation spoken", async () =>
        (await spoken(driver())).includes(`${title} (${action} : Alt+T)`),
      );
      await waitFor("the toast named", async () => (await nameOf(driver(), toast)) === `${title}, ${action}`);
      await driver().actions().keyDown(Key.ALT).sendKeys("t").keyUp(Key.ALT).perform();
      await waitFor("the focus on the toast's action", async () =>
        driver().executeScript("return document.activeElement?.matches('[data-sonner-toast] [data-button]') === true"),
      );
      // The toast holds still while it holds the focus: the toaster's pause is on.
      await waitFor("the toast held", async () =>
        driver().executeScript("return document.activeElement?.closest('[data-sonner-toast]')?.dataset.expanded === 'true'"),
      );
      await press(driver(), Key.ENTER);
      await waitFor("the lobby", async () => (await pathname(driver())) === `/nakama/match/${invited}`, {
        timeoutMs: 30_000,
      });
      // The lobby gives the focus to the button the player acts with, described by the phase.
      const described = () =>
        driver().executeScript(`const e = document.activeElement;
          if (!e?.matches('[data-match-ready]')) return null;
          return document.getElementById(e.getAttribute('aria-describedby'))?.textContent.trim() ?? '';`);
      await waitFor("the focus on the ready button, described by the lobby's state", async () => Boolean(await described()));
      await screenshots(driver(), "match-arrival-focus");
      await driver().executeScript("document.querySelector('[data-match-leave]').focus()");
      await press(driver(), Key.ENTER);
      await waitFor("the online hub", async () => (await pathname(driver())) === "/main/play?mode=online");
      // Once the match's page has gone, the hub's heading has the focus.
      await waitFor("the focus on the hub's heading", async () =>
        (await driver().findElements({ css: "[data-match-title]" })).length === 0 &&
        (await focusOf(driver())) === "page:heading",
      );
      await screenshots(driver(), "match-left-focus");
    }));

  it("shows the play hub's modes and the create dialog, which Escape closes alone", () =>
    explained(app, async () => {
      await waitFor("the page on the game server", async () => {
        const user = game.userByName("ada");
        return user && game.connectedSockets(user.id) > 0;
      }, { timeoutMs: 30_000 });
      await click(driver(), '[data-action="play"]');
      await waitFor("the play hub", async () => (await pathname(driver())) === "/main/play");
      await waitFor("the online mode open", async () =>
        (await driver().findElement({ css: '[data-play-mode="online"]' }).isEnabled()),
      );
      await waitFor("the tournament card", onPage('[data-play-mode="tournament"]'));
      await waitFor("the friend playing", async () =>
        (await textOf(driver(), '[data-play-mode="online"]'))?.toLowerCase().includes("1 ami en jeu"),
      );
      await screenshots(driver(), "play-hub-1-modes");
      await click(driver(), '[data-play-mode="tournament"]');
      await waitFor("the tournament's board", async () =>
        (await textOf(driver(), "[data-tournament-play]"))?.includes("Aucun score dans ce tournoi"),
      );
      await screenshots(driver(), "play-hub-5-tournament");
      await click(driver(), "[data-play-back]");
      await click(driver(), '[data-play-mode="solo"]');
      await waitFor("the solo picker", onPage(`[data-solo-table="${table.code}"][aria-pressed="true"]`));
      await screenshots(driver(), "play-hub-2-solo");
      await click(driver(), "[data-play-back]");
      await waitFor("the chooser", onPage("[data-play-chooser]"));
      await click(driver(), '[data-play-mode="online"]');
      // The rival's public matches of the two invitations are listed.
      await waitFor("the public matches", async () =>
        (await driver().findElements({ css: "[data-public-match] [data-public-match-join]" })).length === 3,
      );
      await waitFor("the friend's match", onPage(`[data-friend-match="${hers.match_id}"]`));
      await screenshots(driver(), "play-hub-3-online");
      await click(driver(), "[data-match-create]");
      await waitFor("the table in the dialog", async () =>
        (await textOf(driver(), "[data-create-match-table]"))?.includes(table.name),
      );
      await screenshots(driver(), "play-hub-4-create");
      await driver().findElement({ css: "[data-create-match-name]" }).sendKeys(Key.ESCAPE);
      await waitFor("the dialog closed", async () => !(await onPage("[data-create-match-dialog]")()));
      assert.equal(await pathname(driver()), "/main/play?mode=online");
      await driver().findElement({ css: "[data-match-code-input]" }).sendKeys(Key.ESCAPE);
      await waitFor("the chooser again", async () => (await pathname(driver())) === "/main/play");
    }));

  it("plays from the lobby to the result, with VPX closed early and restarted", () =>
    explained(app, async () => {
      const me = await meOnServer();
      const created = game.createMatch(rival, { table_code: table.code, is_public: false });
      matchId = created.match_id;
      // The player reaches the hub from the header and types the code as a friend gave it.
      await click(driver(), '[data-action="play"]');
      await click(driver(), '[data-play-mode="online"]');
      const field = await waitFor("the code field", async () => {
        const found = await driver().findElements({ css: "[data-match-code-input]" });
        return found.length > 0 && (await found[0].isEnabled()) ? found[0] : undefined;
      });
      await field.sendKeys(` ${created.join_code.toLowerCase()} `);
      await click(driver(), "[data-match-code-join]");
      await waitFor("the lobby", async () => (await pathname(driver())) === `/nakama/match/${matchId}`, {
        timeoutMs: 30_000,
      });
      const players = [
        { user_id: rival, username: "Rival", ready: true },
        { user_id: me, username: "ada" },
      ];
      const snapshot = (phase, fields = {}) => ({
        phase,
        players,
        settings: {
          table_code: table.code,
          table_name: table.name,
          game_name: "Soirée flipper",
          duration_minutes: 10,
          max_players: 4,
          is_public: false,
        },
        settings_complete: true,
        host_id: rival,
        host_username: "Rival",
        creator_id: rival,
        join_code: created.join_code,
        ...fields,
      });
      push(1, snapshot("LOBBY"));
      await waitFor("the lobby status", async () =>
        (await textOf(driver(), "[data-match-status]"))?.includes("En attente que tous les joueurs"),
      );
      // Arriving, the focus is on the button the player acts with, described by the phase; the
      // phase is spoken.
      await focusOn("data-match-ready", "En attente que tous les joueurs");
      await waitFor("the lobby spoken", async () =>
        (await spoken(driver())).some((line) => line.includes("En attente que tous les joueurs")),
      );
      await screenshots(driver(), "match-1-lobby");
      await click(driver(), "[data-match-ready]");
      await waitFor("READY", async () => sentOps().includes("0"));
      players[1].ready = true;
      push(1, snapshot("COUNTDOWN", { countdown_seconds: 3 }));
      await waitFor("the countdown", async () => (await textOf(driver(), "[data-match-countdown]")) !== null);
      await waitFor("the countdown spoken", async () =>
        (await spoken(driver())).some((line) => line.startsWith("Le match commence dans")),
      );

      push(10, { table_code: table.code, rom_code: table.rom });
      await waitFor("GAME_READY", async () => sentOps().includes("11"), { timeoutMs: 60_000 });
      push(6, { user_id: rival, game_ready: true });
      push(6, { user_id: me, game_ready: true });
      push(12, { ends_at_unix: Math.floor(Date.now() / 1000) + 600 });
      await waitFor("the match score session", async () => rpcs("start_match_game_rpc").length === 1);
      await waitFor("uploads", async () => rpcs("submit_match_score_rpc").length >= 2, {
        timeoutMs: 30_000,
      });
      push(14, {
        ranking: [
          { position: 1, user_id: me, username: "ada", score: 66051 },
          { position: 2, user_id: rival, username: "Rival", score: 1200 },
        ],
        updated_user_id: me,
      });
      await waitFor("the ranking", async () => (await match()).liveRanking.length === 2);
      await waitFor("the ranking shown", async () =>
        (await driver().findElements({ css: "[data-match-ranking] tbody tr" })).length === 2,
      );
      // The lobby's controls went with their phase: the focus went to the way out of the match,
      // described by the game's phase.
      assert.equal((await focusedMatchControl()).mark, "data-match-leave");
      await screenshots(driver(), "match-2-in-game");

      // The player closes VPX.
      const vpx = await windowId(app, "Visual Pinball Player");
      await run("xdotool", ["key", "--window", vpx, "Escape"], { env: app.env });
      await waitFor("the restart button", async () =>
        (await driver().findElements({ css: "[data-match-restart]" })).length > 0,
        { timeoutMs: 30_000 },
      );
      await screenshots(driver(), "match-3-vpx-closed");
      const before = rpcs("submit_match_score_rpc").length;
      await click(driver(), "[data-match-restart]");
      await waitFor("uploads after the restart", async () =>
        rpcs("submit_match_score_rpc").length > before + 1,
        { timeoutMs: 60_000 },
      );
      assert.equal(sentOps().filter((op) => op === "11").length, 1);
      assert.equal(rpcs("start_match_game_rpc").length, 1);

      push(21, null);
      await waitFor("END_ACK", async () => sentOps().includes("22"), { timeoutMs: 30_000 });
      await waitFor("the end of the score session", async () => rpcs("end_match_game_rpc").length === 1);
      await waitFor("VPX to be gone", async () => {
        const found = await run("xdotool", ["search", "--onlyvisible", "--name", "^Visual Pinball Player$"], {
          env: app.env,
        });
        return found.code !== 0;
      }, { timeoutMs: 30_000 });

      push(30, {
        leaderboard: [
          { user_id: me, username: "ada", score: 66051, rank: 1 },
          { user_id: rival, username: "Rival", score: 1200, rank: 2 },
        ],
        points_earned: { [me]: 25, [rival]: 10 },
      });
      await waitFor("the result", async () =>
        (await driver().findElements({ css: "[data-match-result] tbody tr" })).length === 2,
      );
      await waitFor("the result spoken", async () => (await spoken(driver())).includes("Résultats"));
      await focusOn("data-match-back", "Résultats");
      await screenshots(driver(), "match-4-result");
      const state = await match();
      assert.equal(state.matchId, matchId);
      assert.equal((await pageState(driver(), "nakamaState")).activeMatchId, matchId);
    }));

  // The match before stays on its result: it is left as a user does, and the page goes to
  // the given match's route.
  async function openMatch(id) {
    if ((await match()).matchId !== null) {
      await click(driver(), "[data-match-leave]");
      await waitFor("the match left", async () => (await match()).matchId === null);
    }
    await driver().executeScript(
      `document.getElementById('app').__vue_app__.config.globalProperties.$router.push({ name: 'nakama-match', params: { match_id: arguments[0] } });`,
      id,
    );
  }

  it("offers the install before a match on a table that is not installed", () =>
    explained(app, async () => {
      const me = await meOnServer();
      const other = game.createMatch(rival, { table_code: "afm", is_public: true }).match_id;
      await openMatch(other);
      await waitFor("the lobby", async () => (await pathname(driver())) === `/nakama/match/${other}`, {
        timeoutMs: 30_000,
      });
      await waitFor("the join", async () => (await match()).matchId === other);
      game.pushMatchData(other, 1, {
        phase: "LOBBY",
        players: [
          { user_id: rival, username: "Rival", ready: true },
          { user_id: me, username: "ada" },
        ],
        settings: { table_code: "afm", table_name: "Attack from Mars", game_name: "Soirée", duration_minutes: 10, max_players: 4, is_public: true },
        settings_complete: true,
        host_id: rival,
        host_username: "Rival",
        creator_id: rival,
      });
      const prompt = '[data-dialog="table-install-prompt"]';
      await waitFor("the install prompt", async () =>
        (await driver().findElements({ css: prompt })).length > 0,
        { timeoutMs: 30_000 },
      );
      await screenshots(driver(), "match-install-prompt");
      await waitFor("the focus in the prompt", async () => (await focusOf(driver())).startsWith("dialog:"));
      await press(driver(), Key.ESCAPE);
      await waitFor("the prompt closed", async () =>
        (await driver().findElements({ css: prompt })).length === 0,
      );
      assert.match(await focusOf(driver()), /^page:/);
      await screenshots(driver(), "match-install-prompt-closed");
      assert.equal(await pathname(driver()), `/nakama/match/${other}`);
    }));
  // A process that has ended (and been reaped) has no entry, or only a zombie's.
  async function alive(pid) {
    const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => null);
    return stat !== null && !/^\d+ \(.*\) Z/.test(stat);
  }

  it("leaves no VPX behind a match sent back to the lobby while VPX starts, and starts the next one at once", () =>
    explained(app, async () => {
      const me = await meOnServer();
      const slow = game.createMatch(rival, { table_code: table.code, is_public: true }).match_id;
      await openMatch(slow);
      await waitFor("the join", async () => (await match()).matchId === slow, { timeoutMs: 30_000 });
      const lobby = {
        phase: "LOBBY",
        players: [
          { user_id: rival, username: "Rival", ready: true },
          { user_id: me, username: "ada", ready: true },
        ],
        settings: { table_code: table.code, table_name: table.name, game_name: "Soirée lente", duration_minutes: 10, max_players: 4, is_public: true },
        settings_complete: true,
        host_id: rival,
        host_username: "Rival",
        creator_id: rival,
      };
      game.pushMatchData(slow, 1, lobby);
      await waitFor("the lobby", async () => (await match()).lastSnapshot?.phase === "LOBBY");

      // This player's table is the slow one: VPX runs, its table not yet shown.
      await rm(playerWindowGate, { force: true });
      await rm(vpxRecord, { force: true });
      game.pushMatchData(slow, 10, { table_code: table.code, rom_code: table.rom });
      const first = await waitFor("VPX to start", async () => {
        const text = await readFile(vpxRecord, "utf8").catch(() => null);
        return text ? JSON.parse(text).pid : undefined;
      }, { timeoutMs: 30_000 });
      assert.equal(await alive(first), true);
      game.pushMatchData(slow, 1, lobby);
      await waitFor("the VPX of the dropped start to end", async () => !(await alive(first)), {
        timeoutMs: 30_000,
      });

      // The next start of the match launches at once.
      await rm(vpxRecord, { force: true });
      await writeFile(playerWindowGate, "");
      game.pushMatchData(slow, 10, { table_code: table.code, rom_code: table.rom });
      await waitFor("GAME_READY of the next start", async () =>
        game.matchDataSent.some((m) => m.match_id === slow && m.op_code === "11"),
        { timeoutMs: 60_000 },
      );
      const next = JSON.parse(await readFile(vpxRecord, "utf8")).pid;
      assert.notEqual(next, first);
      assert.equal(await alive(next), true);
      game.pushMatchData(slow, 1, lobby);
      await waitFor("the next VPX to be stopped", async () => !(await alive(next)), { timeoutMs: 30_000 });
    }));
});
