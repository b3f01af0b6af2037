// The console library, match creation and match lobby in the real program, driven by an SDL
// virtual pad under a window manager at 1920x1080: the library is reached from the side menu,
// searched through the virtual keyboard, and a match is created and its lobby reached against
// the fake game server, pad only.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { md5 } from "../fake-web-api.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { pathname, setLocale, startService } from "./boot-support.mjs";
import { auditState } from "./axe-support.mjs";
import { gradientPng } from "./png-support.mjs";
import {
  consolePage,
  fillsScreen,
  restartSignedIn,
  startWindowManager,
  stopConsoleRun,
  tapPad,
  vpxFolder,
} from "./console-support.mjs";

const profile = { id: 7, uuid: "5f0c2d1e-7a8b-4c9d-8e0f-1a2b3c4d5e6f", username: "ada" };
const tables = [
  { code: "tst", name: "Fake Table", brand: "Tavrix", year: "2026", rom: "tst_100" },
  { code: "fl8", name: "Flight 1980", brand: "Stern", year: "1980", rom: "fl8_100" },
];

describe("console library and match lobby", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let windowManager;
  let rival;

  const driver = () => session?.driver ?? app.driver;
  const inStore = (store, body, ...args) =>
    driver().executeScript(
      `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
       const store = pinia._s.get(arguments[0]);
       return (function () { ${body} }).apply(null, Array.prototype.slice.call(arguments, 1));`,
      store,
      ...args,
    );
  const atPath = (wanted, timeoutMs = 30_000) =>
    waitFor(`the page at ${wanted}`, async () => (await pathname(driver())) === wanted, { timeoutMs });
  const atPathLike = (pattern, what) =>
    waitFor(what, async () => {
      const where = await pathname(driver());
      return pattern.test(where) ? where : undefined;
    });

  const onPage = consolePage(driver);
  const { present, shows, gone, text, textIs, hints, hintsAre, settled, type } = onPage;
  const tap = (button) => tapPad(pads, button);
  // What the focused element is: its table code, field, data marker or text.
  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       const row = el.closest('[data-create-field], [data-settings-field]');
       return el.dataset.capsule || el.dataset.section || el.dataset.menuEntry || el.dataset.pill || el.dataset.key ||
         (row && (row.dataset.createField || row.dataset.settingsField)) || el.textContent.trim();`,
    );
  const focusedIs = (wanted) => {
    let last = null;
    return waitFor(`the focus on ${wanted}`, async () => {
      last = await focused();
      return last === wanted;
    }).catch((error) => {
      error.message += ` (last: ${JSON.stringify(last)})`;
      throw error;
    });
  };
  const capsules = () =>
    driver().executeScript("return [...document.querySelectorAll('[data-console-zone=\"installed\"] [data-capsule]')].map((c) => c.dataset.capsule)");
  const shots = async (name) => {
    await onPage.shots(name);
    await settled();
  };

  before(async () => {
    const settings = await readBuildSettings();
    const art = (name) => `${settings.webApiHost}/art/${name}.png`;
    const data = (body) => ({ status: 200, body: { data: body } });
    const picture = (width, height) => ({ bytes: gradientPng(width, height), headers: { "Content-Type": "image/png" } });
    const games = tables.map((table, index) => ({
      id: 20 + index,
      code: table.code,
      name: table.name,
      brand: { name: table.brand },
      releaseYear: Number(table.year),
      cover: art(`${table.code}-cover`),
      poster: null,
      hero: null,
      banner: null,
      logo: null,
      description: "",
    }));
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data(games),
        "GET /api/v1/tournaments/active": data([]),
        ...Object.fromEntries(tables.map((table) => [`GET /art/${table.code}-cover.png`, picture(1200, 675)])),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort, tables: [tables[0]] });
    const me = game.addUser({ username: profile.username, customId: profile.uuid });
    rival = game.addUser({ username: "Rival" });
    // More friends online than the invitation dialog shows at once.
    for (let n = 1; n <= 16; n += 1) {
      const friend = game.addUser({ username: `ami-${String(n).padStart(2, "0")}` });
      game.befriend(me, friend);
      game.setStatus(friend, JSON.stringify({ v: 1, s: "idle" }));
    }
    game.createMatch(rival, { table_code: "tst", is_public: true, game_name: "Soirée de Rival" });

    app = await startApp();
    windowManager = startWindowManager(app);
    const folder = await vpxFolder(app);
    const manifest = [];
    for (const table of tables) {
      const tableFile = `${table.name}.vpx`;
      const bytes = Buffer.from(`the table ${table.code}`);
      await writeFile(path.join(folder, "Tables", tableFile), bytes);
      manifest.push({
        code: table.code,
        name: table.name,
        brand: table.brand,
        year: table.year,
        version: "1.0",
        image: "",
        tableAuthor: "E2E",
        dmd: null,
        hasNvram: false,
        files: [{ software: "VPX", subset: "tables", filename: tableFile, md5: md5(bytes) }],
      });
    }
    session = await restartSignedIn(app, service, onPage, folder, { installation_manifest: manifest });
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
    await setLocale(driver(), "fr");
    await inStore("consoleMode", "store.setActive(true); return null;");
    await atPath("/console/home");
    await gone("[data-boot-intro]", "the intro to end");
    await fillsScreen(driver());
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service, game }));

  it("reaches the library from the side menu, moves in its grid and searches through the virtual keyboard", () =>
    explained(app, async () => {
      // The home page's rail starts on the first installed table by name.
      await focusedIs("tst");
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await focusedIs("home");
      await tap("DPadDown");
      await focusedIs("library");
      await tap("South");
      await atPath("/console/library");
      await gone("[data-side-menu]", "the side menu to close");

      // Sorted by name, entered on the first table (the home's rail, leaving, has one too).
      await shows('[data-console-zone="installed"] [data-capsule]', "the library's tables");
      await focusedIs("tst");
      assert.deepEqual(await capsules(), ["tst", "fl8"]);
      await textIs("[data-library-count]", "2 tables");
      await tap("DPadRight");
      await focusedIs("fl8");
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["y", "Jeu rapide"],
        ["x", "Rechercher"],
        ["confirm", "Détails"],
        ["back", "Retour"],
      ]);
      await shots("console-library-installed-1920");

      // X opens the keyboard on the search; Start answers it.
      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await textIs(".c-vk__title", "Rechercher une table installée");
      await type("stern 1980");
      await waitFor("the typed search", async () => (await text("[data-vk-value] .c-vk__text")) === "stern 1980");
      await tap("Start");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      await textIs("[data-library-search]", "Recherche : stern 1980");
      await textIs("[data-library-count]", "1 tables");
      assert.deepEqual(await capsules(), ["fl8"]);

      // A search that matches nothing says so; an empty answer clears it.
      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await type(" zz");
      await tap("Start");
      await textIs("[data-library-empty]", "Aucune table ne correspond à « stern 1980 zz ».");
      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      for (let i = 0; i < 14; i += 1) await type("\uE003");
      await waitFor("the cleared search", async () => ((await text("[data-vk-value] .c-vk__text")) ?? "") === "");
      await tap("Start");
      await textIs("[data-library-search]", "Rechercher");
      await waitFor("both tables back", async () => (await capsules()).length === 2);

      // The search without a match took the focus off the grid: no details, no quick play.
      await waitFor("the focus off the grid", async () => ["installed", "Rechercher"].includes(await focused()));
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["x", "Rechercher"],
        ["confirm", "Sélectionner"],
        ["back", "Retour"],
      ]);
      for (let i = 0; i < 3 && !["tst", "fl8"].includes(await focused()); i += 1) await tap("DPadDown");
      await waitFor("a table focused", async () => ["tst", "fl8"].includes(await focused()));
      await waitFor("the quick play hint", async () => (await hints()).some(([action]) => action === "y"));
    }));

  it("switches to the online tab, lists the public matches and creates a match, pad only", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      await atPath("/console/library?tab=online");
      await focusedIs("Créer une partie");
      await textIs("[data-public-match] .c-card__title", "Soirée de Rival");
      await textIs("[data-public-match] .c-card__badge", "1 / 4 joueurs");
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["y", "Rejoindre avec un code"],
        ["x", "Actualiser"],
        ["confirm", "Sélectionner"],
        ["back", "Retour"],
      ]);
      await shots("console-library-online-1920");

      await tap("South");
      await atPath("/console/online/create");
      await focusedIs("table");
      await textIs('[data-create-field="table"] [data-selector-value]', "Fake Table");
      await tap("DPadDown");
      await focusedIs("visibility");
      await tap("DPadRight");
      await waitFor("a private match", async () => ((await text('[data-create-field="visibility"]')) ?? "").includes("Privée"));
      await tap("DPadDown");
      await focusedIs("name");
      await tap("DPadDown");
      await focusedIs("duration");
      await tap("DPadRight");
      await waitFor("20 minutes", async () => ((await text('[data-create-field="duration"]')) ?? "").includes("20 min"));
      await tap("DPadDown");
      await focusedIs("players");
      await tap("DPadDown");
      await focusedIs("Créer");
      await shots("console-online-create-1920");

      await tap("South");
      const where = await atPathLike(/^\/console\/match\/[^/?]+$/, "the lobby of the new match");
      const matchId = decodeURIComponent(where.split("/").pop());
      const created = game.matches.get(matchId);
      assert.ok(created, "the match exists on the game server");
      assert.deepEqual(
        { ...created.settings },
        { game_name: "", table_code: "tst", duration_minutes: 20, max_players: 4, is_public: false },
      );

      await textIs("[data-lobby-title]", "Fake Table");
      await textIs("[data-lobby-meta]", "20 min · 1 / 4 joueurs");
      await textIs("[data-lobby-code]", `Code : ${created.joinCode}`);
      await textIs("[data-lobby-status]", "En attente des joueurs…");
      await focusedIs("Je suis prêt");
      assert.equal(await present('[data-slot-empty]:not([aria-disabled="true"])'), true, "the host can invite from a slot");
      await hintsAre([
        ["menu", "Menu"],
        ["y", "Inviter"],
        ["x", "Réglages du salon"],
        ["confirm", "Sélectionner"],
        ["back", "Quitter"],
      ]);
      await shots("console-match-lobby-1920");
      assert.deepEqual(await auditState(driver(), "console lobby", setLocale), []);

      // Ready goes to the server as op code 0.
      const sent = game.matchDataSent.length;
      await tap("South");
      await waitFor("the ready op code", () => game.matchDataSent.slice(sent).some((m) => String(m.op_code) === "0"));

      // The host's settings dialog sends the changed settings.
      await tap("West");
      await shows("[data-lobby-settings]", "the match settings dialog");
      await focusedIs("table");
      for (const field of ["visibility", "name", "duration", "players"]) {
        await tap("DPadDown");
        await focusedIs(field);
      }
      await tap("DPadRight");
      await waitFor("5 players", async () => ((await text('[data-settings-field="players"] [data-selector-value]')) ?? "") === "5");
      await shots("console-match-settings-1920");
      await tap("DPadDown");
      const answer = await waitFor("the focus on the dialog's answers", async () => {
        const on = await focused();
        return ["Annuler", "Enregistrer"].includes(on) ? on : undefined;
      });
      if (answer === "Annuler") await tap("DPadRight");
      await focusedIs("Enregistrer");
      await tap("South");
      await gone("[data-lobby-settings]", "the dialog to close on success");
      await waitFor("the settings on the server", () => created.settings.max_players === 5 && created.settings.duration_minutes === 20);

      // The invitation list is longer than the dialog: the pad reaches every friend and Close.
      await tap("North");
      await shows("[data-lobby-invite]", "the invitation dialog");
      await waitFor("the friends listed", async () =>
        (await driver().findElements({ css: "[data-invite-friend]" })).length === 16,
      );
      await focusedIs("Fermer");
      await tap("DPadUp");
      await focusedIs("ami-01");
      for (let n = 2; n <= 16; n += 1) {
        await tap("DPadDown");
        await focusedIs(`ami-${String(n).padStart(2, "0")}`);
      }
      await settled();
      // The body scrolls to the focused row, possibly smoothly: wait for it to show.
      await waitFor("the last friend scrolled into view", () =>
        driver().executeScript(
          `const el = document.querySelector('[data-focused="true"]');
           const box = el.getBoundingClientRect();
           return el.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2));`,
        ),
      );
      await shots("console-match-invite-1920");
      await tap("DPadDown");
      await focusedIs("Fermer");
      await tap("South");
      await gone("[data-lobby-invite]", "the invitation dialog to close");

      // The countdown covers the shell with its seconds.
      game.pushMatchData(matchId, 1, { ...game.snapshotOf(matchId), phase: "COUNTDOWN", countdown_seconds: 5 });
      await shows("[data-lobby-overlay]", "the countdown overlay");
      await textIs("[data-lobby-countdown]", "5");
      await shots("console-match-countdown-1920");
      // Back over the countdown asks in a dialog the player sees, above the cover, and answers.
      await tap("East");
      await shows("[data-console-dialog]", "the leave confirmation over the countdown");
      await textIs("[data-dialog-title]", "Quitter cette partie ?");
      await settled();
      const onTop = await driver().executeScript(
        `const dialog = document.querySelector('[data-console-dialog]');
         const box = dialog.getBoundingClientRect();
         const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
         return dialog.contains(hit);`,
      );
      assert.equal(onTop, true, "the dialog is above the countdown cover");
      await shots("console-match-countdown-leave-1920");
      await tap("East");
      await gone("[data-console-dialog]", "the confirmation to close");
      assert.equal(await present("[data-lobby-overlay]"), true);
      game.pushMatchData(matchId, 1, game.snapshotOf(matchId));
      await gone("[data-lobby-overlay]", "the overlay to go");

      // Back asks before leaving; no keeps the lobby, yes leaves to the online tab.
      await tap("East");
      await shows("[data-console-dialog]", "the leave confirmation");
      await textIs("[data-dialog-title]", "Quitter cette partie ?");
      await tap("East");
      await gone("[data-console-dialog]", "the confirmation to close");
      assert.match(await pathname(driver()), /^\/console\/match\//);
      await tap("East");
      await shows("[data-console-dialog]", "the leave confirmation again");
      await tap("DPadRight");
      await tap("South");
      await atPath("/console/library?tab=online");
      await waitFor("the match left on the server", () => !created.members.size);
    }));

  it("joins a public match as a guest, who may not invite, and leaves the result at once", () =>
    explained(app, async () => {
      await atPath("/console/library?tab=online");
      await focusedIs("Créer une partie");
      // The list is read again on the way back; a move before it fills has nowhere to go.
      await shows("[data-public-match]", "the public matches");
      await tap("DPadDown");
      await waitFor("a public match focused", () =>
        driver().executeScript("return document.querySelector('[data-public-match] [data-focused=\"true\"]') !== null"),
      );
      await tap("South");
      const where = await atPathLike(/^\/console\/match\/[^/?]+$/, "the lobby of the public match");
      const matchId = decodeURIComponent(where.split("/").pop());
      await textIs("[data-lobby-title]", "Soirée de Rival");
      await textIs("[data-lobby-table]", "Fake Table");
      assert.equal(await present("[data-lobby-code]"), false, "a public match shows no code");
      await focusedIs("Je suis prêt");
      assert.equal(await present("[data-lobby-invite-button], [data-lobby-settings-button]"), false);
      assert.equal(await present('[data-slot-empty]:not([aria-disabled="true"])'), false, "a guest cannot invite");
      await hintsAre([
        ["menu", "Menu"],
        ["confirm", "Sélectionner"],
        ["back", "Quitter"],
      ]);

      // The result lists the leaderboard, the player's row marked with the points.
      const me = game.userByName("ada").id;
      game.pushMatchData(matchId, 30, {
        leaderboard: [
          { user_id: rival, username: "Rival", score: 2500000, rank: 1 },
          { user_id: me, username: "ada", score: 1234567, rank: 2 },
        ],
        points_earned: { [me]: 12 },
      });
      await textIs("[data-lobby-title]", "Résultats");
      await textIs("[data-lobby-results] [data-self] .c-lobby-result__points", "+12");
      await focusedIs("Retour au multijoueur");
      await shots("console-match-result-1920");
      // Back leaves without asking.
      await tap("East");
      await atPath("/console/library?tab=online");
      assert.equal(await present("[data-console-dialog]"), false);
    }));
});
