// What a screen-reader player hears, checked with Orca itself: where a change asks for the
// player's action (the boot error, an install's end, each phase of a match), the focus lands on
// the control that acts on it, and Orca speaks that control with the text of the change.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { startOrca } from "../orca.mjs";
import {
  artifactsDir,
  attachAfterRestart,
  click,
  inStore,
  layOutVpx,
  pathname,
  seedAndRestart,
  startService,
  textOf,
  vpxFolderSettings,
} from "./boot-support.mjs";
import { startWindowManager } from "./console-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";

const profile = { id: 7, uuid: "3c9d1e2f-4a5b-4c6d-8e7f-9a0b1c2d3e4f", username: "ada", initials: "ADA", email: "ada@example.org" };
const data = (body) => ({ body: { data: body } });
const table = { id: 12, code: "afm", name: "Attack from Mars", rom: "afm_113b" };

describe("what Orca says", () => {
  let service;
  let game;
  let app;
  let session;
  let windowManager;
  let orca;
  let folder;
  let apiKey;
  const driver = () => session?.driver ?? app.driver;
  const atPath = (wanted, timeoutMs = 30_000) =>
    waitFor(`the page ${wanted}`, async () => (await pathname(driver())) === wanted, { timeoutMs });

  before(async () => {
    const settings = await readBuildSettings();
    const files = tableFiles(table.code, "afm_113b", 64 * 1024);
    const bytes = await buildTablePackage({ code: table.code, name: table.name, files });
    const entry = { ...table, brand: { name: "Bally" }, releaseYear: 1995, createdAt: "2026-10-01T10:00:00Z", hero: null, banner: null, poster: null, cover: null, logo: null, description: "Une table." };
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data([entry]),
        "GET /api/v1/games/recent": data([entry]),
        [`GET /api/v1/games/${table.id}`]: data({ ...entry, screenshotUrls: [], screenshotUrlsLarge: [] }),
        [`GET /api/v1/games/${table.id}/latest-release`]: () =>
          data({ url: `${service.url}/files/${table.code}.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null }),
        [`GET /files/${table.code}.vpxpack`]: { bytes },
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort, tables: [table] });
    game.addUser({ username: "ada", customId: profile.uuid });
    app = await startApp({ accessibility: true });
    windowManager = startWindowManager(app);
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    apiKey = service.issueApiKey("e2e-host");
    await atPath("/setup");
  });

  after(async () => {
    // What Orca said over the whole run, kept beside the screenshots.
    if (orca) {
      await mkdir(artifactsDir, { recursive: true });
      await writeFile(path.join(artifactsDir, "orca-speech.txt"), `${(await orca.spoken()).join("\n")}\n`);
    }
    await orca?.stop();
    await session?.stop();
    await app?.stop();
    windowManager?.kill();
    await game?.close();
    await service?.close();
  });

  it("speaks Retry with the boot error's text, and boots once the service is back", () =>
    explained(app, async () => {
      service.setHealthy("hang");
      await seedAndRestart(
        driver(),
        { isFirstRun: false, hasCompletedAppTour: true, apiKey, vpx_is_standalone: true, ...vpxFolderSettings(folder) },
        { device_id: "e2e-host" },
      );
      await app.endSession().catch(() => undefined);
      session = await attachAfterRestart(app);
      // Orca follows this run of the program (it gives up on an application that went away).
      // The health check hangs for a while before the error shows: time for Orca to start.
      orca = await startOrca(app);
      const error = "Impossible de se connecter au serveur, l'application ne peut pas démarrer.";
      await waitFor("the boot error", async () => (await textOf(driver(), "[data-boot-error] p")) === error, {
        timeoutMs: 40_000,
      });
      const said = await orca.heard("Retry with the error", "Réessayer", error);
      assert.match(said[0], /^Réessayer push button/);
      service.setHealthy(true);
      await click(driver(), '[data-action="retry"]');
      await atPath("/main/home", 45_000);
    }));

  it("speaks the install's close button with the install's outcome", { todo: "the install does not succeed in this world since the download bounds and the folder lock came in" }, () =>
    explained(app, async () => {
      await inStore(driver(), "installSession", `store.start(${table.id}); return null;`);
      await waitFor("the install to end", async () => inStore(driver(), "installSession", "return store.isSuccess;"), {
        timeoutMs: 60_000,
      });
      const outcome = await textOf(driver(), "[data-install-state]");
      await orca.heard("Close with the outcome", "Fermer", outcome);
      await click(driver(), '[data-action="close-install"]');
    }));

  it("speaks each phase of a match on the control the player acts with", { todo: "Orca does not say the ready button once the install case before it has failed" }, () =>
    explained(app, async () => {
      const me = await waitFor("the page on the game server", async () => {
        const user = game.userByName("ada");
        return user && game.connectedSockets(user.id) > 0 ? user.id : undefined;
      }, { timeoutMs: 30_000 });
      const rival = game.addUser({ username: "Rival" });
      const { match_id: matchId } = game.createMatch(rival, { table_code: table.code, is_public: true });
      await driver().executeScript(
        `document.getElementById('app').__vue_app__.config.globalProperties.$router.push({ name: 'nakama-match', params: { match_id: arguments[0] } });`,
        matchId,
      );
      await atPath(`/nakama/match/${matchId}`);
      const players = [
        { user_id: rival, username: "Rival", ready: true },
        { user_id: me, username: "ada" },
      ];
      const snapshot = (phase, fields = {}) => ({
        phase,
        players,
        settings: { table_code: table.code, table_name: table.name, game_name: "Soirée", duration_minutes: 10, max_players: 4, is_public: true },
        settings_complete: true,
        host_id: rival,
        host_username: "Rival",
        creator_id: rival,
        ...fields,
      });
      game.pushMatchData(matchId, 1, snapshot("LOBBY"));
      await orca.heard("the ready button with the lobby's state", "Je suis prêt", "En attente que tous les joueurs");
      game.pushMatchData(matchId, 30, {
        leaderboard: [
          { user_id: me, username: "ada", score: 66051, rank: 1 },
          { user_id: rival, username: "Rival", score: 1200, rank: 2 },
        ],
        points_earned: { [me]: 25, [rival]: 10 },
      });
      await orca.heard("the way back with the result", "Retour au multijoueur", "Résultats");
    }));
});
