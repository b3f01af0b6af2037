// The console friends and profile pages in the real program, driven by an SDL virtual pad:
// reached from the side menu, online friends listed first, a friend's profile and back, a
// received request accepted, a player found with the virtual keyboard and invited, an unknown
// player's profile and the player's own. Screenshots at 1920×1080, French and English.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { pathname, startService } from "./boot-support.mjs";
import { atPath, bootSignedIn } from "./settings-support.mjs";
import { consolePage, fillsScreen, startWindowManager, stopConsoleRun, tapPad } from "./console-support.mjs";

const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e02", username: "ada", initials: "AL", email: "ada@example.org" };

describe("console friends and profile", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let windowManager;
  const ids = {};
  const driver = () => session?.driver ?? app.driver;

  const { inStore, hints, hintsAre, present, shots } = consolePage(driver);
  const push = (to) =>
    driver().executeScript(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])",
      to,
    );
  const here = (wanted) => atPath(driver(), wanted);

  const tap = (button) => tapPad(pads, button);
  const focusedText = () =>
    driver().executeScript("return document.querySelector('[data-focused=\"true\"]')?.textContent.replace(/\\s+/g, ' ').trim() ?? null");
  const focusedData = (key) =>
    driver().executeScript(
      "const el = document.querySelector('[data-focused=\"true\"]'); return el ? el.dataset[arguments[0]] ?? null : null;",
      key,
    );
  const focusOn = (key, value) =>
    waitFor(`the focus on ${key} ${value}`, async () => (await focusedData(key)) === value);
  const texts = (css) =>
    driver().executeScript(
      "return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.replace(/\\s+/g, ' ').trim())",
      css,
    );
  const hintIs = (action, label) =>
    waitFor(`the ${action} hint "${label}"`, async () => (await hints()).some(([a, l]) => a === action && l === label));

  before(async () => {
    const settings = await readBuildSettings();
    game = await startFakeGameServer({ port: settings.gameServerPort });
    ids.me = game.addUser({ username: profile.username, customId: profile.uuid });
    ids.zed = game.addUser({ username: "zed" });
    ids.bob = game.addUser({ username: "bob" });
    ids.carla = game.addUser({ username: "carla" });
    ids.neo = game.addUser({ username: "neo" });
    game.befriend(ids.me, ids.zed);
    game.befriend(ids.me, ids.bob);
    game.requestFriend(ids.carla, ids.me);
    game.setStatus(ids.zed, JSON.stringify({ v: 1, s: "idle" }));

    const data = (body) => ({ status: 200, body: { data: body } });
    const record = (fields) => ({ bestScores: [], seasons: [], achievements: [], memberSince: "2025-03-04T10:00:00Z", ...fields });
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data([]),
        "GET /api/v1/tournaments/active": data([]),
        [`GET /api/v1/players/${ids.zed}`]: data(
          record({
            nakamaUserId: ids.zed,
            username: "zed",
            initials: "ZE",
            bestScores: [
              { gameCode: "afm", gameName: "Attack From Mars", rank: 1, score: 4250000000 },
              { gameCode: "tz", gameName: "Twilight Zone", rank: 12, score: 310000000 },
            ],
            seasons: [{ slug: "s1", name: "Saison 1", status: "open", rank: 3, players: 40, points: 1200 }],
            achievements: [{ key: "first", name: "Première bille", description: "Jouer une partie", gameName: null, unlockedAt: "2026-01-05T12:00:00Z" }],
          }),
        ),
        [`GET /api/v1/players/${ids.me}`]: data(record({ isSelf: true, nakamaUserId: ids.me, username: "ada", initials: "AL" })),
      },
    });
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\n"));
    await waitFor("the game-server connection", () => inStore("nakamaState", "return store.isConnected === true;"), {
      timeoutMs: 30_000,
    });
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
    await inStore("locale", "return store.setLocale('fr').then(() => true);");
    await inStore("consoleMode", "store.setActive(true); return true;");
    await here("/console/home");
    await waitFor("the intro to end", async () =>
      !(await driver().executeScript("return document.querySelector('[data-boot-intro]') !== null")),
    { timeoutMs: 20_000 });
    await fillsScreen(driver());
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service, game }));

  it("reaches the friends from the side menu, online first, and opens a friend's profile and back", () =>
    explained(app, async () => {
      // A table page left its art behind; the friends page shows none.
      await inStore("consoleBackdrop", "store.setArtwork('data:image/gif;base64,R0lGODlhAQABAAAAACw=', true); return true;");
      await waitFor("the table art behind", () => present("[data-backdrop-url]"));
      await tap("Start");
      await waitFor("the side menu", async () => (await focusedData("menuEntry")) === "home");
      for (let step = 0; step < 10 && (await focusedData("menuEntry")) !== "friends"; step += 1) {
        const before = await focusedData("menuEntry");
        await tap("DPadDown");
        await waitFor("the focus to move", async () => (await focusedData("menuEntry")) !== before);
      }
      assert.equal(await focusedData("menuEntry"), "friends");
      await tap("South");
      await here("/console/friends");

      // zed is online, bob is not: zed comes first although bob sorts earlier.
      await waitFor("both friends", async () => (await texts("[data-friend] [data-player-name]")).length === 2);
      assert.deepEqual(await texts("[data-friend] [data-player-name]"), ["zed", "bob"]);
      await focusOn("friend", ids.zed);
      await waitFor("the table art gone", async () => !(await present("[data-backdrop-url]")));
      // Confirm already opens the profile: one "Profil" hint, not two.
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["confirm", "Profil"],
        ["back", "Retour"],
      ]);
      assert.deepEqual(await texts('[data-pill="requests"] > span'), ["Demandes", "1"]);
      await shots("console-friends-1920");

      // On the pills no friend is focused: no friend action.
      await tap("DPadUp");
      await waitFor("a pill focused", async () => (await focusedData("pill")) !== null);
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["confirm", "Sélectionner"],
        ["back", "Retour"],
      ]);
      await tap("West");
      await tap("DPadDown");
      await focusOn("friend", ids.zed);
      assert.equal(await pathname(driver()), "/console/friends");

      await tap("DPadDown");
      await focusOn("friend", ids.bob);
      await tap("DPadUp");
      await focusOn("friend", ids.zed);
      await tap("West");
      await here(`/console/player/${ids.zed}`);
      await waitFor("zed's profile", async () => (await texts("[data-profile-name]"))[0] === "zed");
      assert.deepEqual(await texts("[data-profile-meta]"), ["Ami · En ligne · Membre depuis mars 2025"]);
      const stats = await driver().executeScript(
        "return Object.fromEntries([...document.querySelectorAll('[data-stat]')].map((e) => [e.dataset.stat, e.textContent.trim()]))",
      );
      assert.deepEqual(stats, { bestRank: "#1", tables: "2", held: "1", achievements: "1" });
      assert.deepEqual(await texts("[data-profile-action]"), ["Retirer des amis"]);
      // The first focus never sits on a destructive action: with only Remove offered, the scores.
      await focusOn("score", "afm");
      assert.deepEqual(await texts("[data-score] .c-profile__figure"), ["4,250,000,000", "310,000,000"]);
      await shots("console-profile-friend-1920");

      // Down into the scores: the details hint; then the seasons tab.
      await tap("DPadDown");
      await waitFor("the pills or a score focused", async () => (await focusedData("pill")) !== null || (await focusedData("score")) !== null);
      await tap("RightTrigger");
      await here(`/console/player/${ids.zed}?tab=seasons`);
      await waitFor("the season row", async () => (await texts("[data-season]")).length === 1);
      assert.deepEqual(await texts("[data-season] .c-profile__live, [data-season] .c-profile__row-sub, [data-season] .c-profile__figure"), [
        "En cours",
        "3ᵉ sur 40",
        "1,200 pts",
      ]);

      await tap("East");
      await here("/console/friends");
      await focusOn("friend", ids.zed);
    }));

  it("accepts a received request from the requests tab", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      await here("/console/friends?tab=requests");
      await focusOn("received", ids.carla);
      await hintIs("confirm", "Accepter");
      await hintIs("x", "Refuser");
      await shots("console-friends-requests-1920");
      await tap("South");
      await waitFor("carla a friend", () =>
        inStore("nakamaState", "return store.friends.some((f) => f.user?.id === arguments[1] && (f.state ?? 0) === 0);", ids.carla),
      );
      await waitFor("the request gone", async () => (await texts("[data-received]")).length === 0);
      assert.deepEqual(await texts("[data-empty]"), ["Aucune demande en attente."]);
      // The row is gone: neither "Refuser" nor any action on it stays behind.
      await hintsAre([
        ["menu", "Menu"],
        ["tabPrev", "Sections"],
        ["confirm", "Sélectionner"],
        ["back", "Retour"],
      ]);
      await tap("West");
      await tap("RightTrigger");
      await here("/console/friends?tab=add");
      assert.equal(
        game.requests.filter((r) => r.path === "/v2/friend" && r.method === "DELETE").length,
        0,
      );
      assert.equal(
        await inStore("nakamaState", "return store.friends.some((f) => f.user?.id === arguments[1] && (f.state ?? 0) === 0);", ids.carla),
        true,
      );
      await tap("LeftTrigger");
      await here("/console/friends?tab=requests");
    }));

  it("finds a player with the virtual keyboard and sends a friend request", () =>
    explained(app, async () => {
      await tap("RightTrigger");
      await here("/console/friends?tab=add");
      await waitFor("the search button focused", async () => (await focusedText())?.endsWith("Rechercher un joueur"));
      await tap("South");
      await waitFor("the keyboard", async () => (await texts("[data-vk-value]")).length === 1);
      await driver().actions({ async: true }).sendKeys("n").perform();
      // One letter searches nothing.
      await driver().actions({ async: true }).sendKeys("\uE007").perform();
      await waitFor("the button with the text", async () => (await focusedText())?.endsWith("Recherche : n"));
      assert.deepEqual(await texts("[data-empty]"), ["Aucun joueur trouvé."]);
      await tap("South");
      await waitFor("the keyboard again", async () => (await texts("[data-vk-value]")).length === 1);
      await driver().actions({ async: true }).sendKeys("eo\uE007").perform();
      await waitFor("neo found", async () => (await texts("[data-result] [data-player-name]")).includes("neo"));
      assert.deepEqual(await texts(`[data-result="${ids.neo}"] [data-player-tag]`), ["Inviter"]);
      await tap("DPadDown");
      await focusOn("result", ids.neo);
      await shots("console-friends-add-1920");
      await tap("South");
      await waitFor("the toast as a console notification", async () =>
        // The player's name sits in an isolate inside the program's sentence.
        (await texts("[data-notification-message]")).includes("Demande d'ami envoyée à neo"),
      );
      await waitFor("neo tagged as sent", async () =>
        (await texts(`[data-result="${ids.neo}"] [data-player-tag]`))[0] === "Invitation envoyée",
      );
      // Leaving the page clears the results.
      await tap("Start");
      await waitFor("the side menu", async () => (await focusedData("menuEntry")) !== null);
      await tap("East");
      await push("/console/home");
      await here("/console/home");
      assert.equal(await inStore("nakamaState", "return store.friendUserSearchResults.length;"), 0);
    }));

  it("shows an unknown player as not found and the player's own profile with its note", () =>
    explained(app, async () => {
      await push(`/console/player/${ids.bob}`);
      await waitFor("not found", async () => (await texts("[data-profile-error] h1"))[0] === "Joueur introuvable");
      assert.equal(await driver().findElements({ css: "[data-retry]" }).then((f) => f.length), 0);
      await tap("East");
      await here("/console/home");

      await tap("Start");
      await waitFor("the side menu", async () => (await focusedData("menuEntry")) === "home");
      for (let step = 0; step < 10 && (await focusedData("menuEntry")) !== "profile"; step += 1) {
        const before = await focusedData("menuEntry");
        await tap("DPadDown");
        await waitFor("the focus to move", async () => (await focusedData("menuEntry")) !== before);
      }
      await tap("South");
      await here("/console/profile");
      await waitFor("the own profile", async () => (await texts("[data-profile-name]"))[0] === "ada");
      assert.deepEqual(await texts("[data-profile-note]"), ["L’avatar et le pseudo se modifient en mode bureau."]);
      assert.deepEqual(await texts("[data-empty]"), ["Vous n'avez encore aucun score : lancez une table !"]);
      await shots("console-profile-self-1920");
      assert.equal(await pathname(driver()), "/console/profile");
    }));
});
