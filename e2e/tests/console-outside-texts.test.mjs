// Outside texts in the console's fixed places, in the real program: a reversing requester's
// name isolated inside the friend-request notification in both languages, a 3,000-character
// inviter clamped inside its notification above the hint bar, the same names and a
// 10,000-character requester clamped in the notification panel, and a 4,000-character season name
// cut beside the season selector's label, a 10,000-character table name cut in the create-match
// preview, each whole in its title; the store's tiles show the
// service's pictures through the media cache. Screenshots at 1920×1080.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { startService } from "./boot-support.mjs";
import { seasonRecord } from "./competition-records.mjs";
import { gradientPng } from "./png-support.mjs";
import { atPath, bootSignedIn } from "./settings-support.mjs";
import { consolePage, fillsScreen, startWindowManager, stopConsoleRun } from "./console-support.mjs";

const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e02", username: "ada", initials: "AL", email: "ada@example.org" };
const longInviter = "Inviteur".repeat(375);
const longRequester = "Demandeur".repeat(1_112);
const longTable = "Table".repeat(2_000);
const longSeason = "Saison ".repeat(571) + "finale";
const seasons = [seasonRecord("S1", longSeason, { isCurrent: true }), seasonRecord("S0", "Saison d’automne", { status: "closed" })];

describe("console outside texts", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let windowManager;
  const ids = {};
  const driver = () => session?.driver ?? app.driver;
  const { inStore, shots } = consolePage(driver);
  const push = (to) =>
    driver().executeScript("document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])", to);
  const messages = () =>
    driver().executeScript("return [...document.querySelectorAll('[data-notification-message]')].map((e) => e.textContent.trim())");
  const boxOf = (css) =>
    driver().executeScript(
      `const e = document.querySelector(arguments[0]); if (!e) return null;
       const r = e.getBoundingClientRect();
       return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, title: e.getAttribute('title'),
                width: innerWidth, height: innerHeight, page: document.documentElement.scrollWidth };`,
      css,
    );

  before(async () => {
    const settings = await readBuildSettings();
    game = await startFakeGameServer({
      port: settings.gameServerPort,
      tables: [
        { code: "afm", name: "Attack From Mars", rom: "afm_113b" },
        { code: "lng", name: longTable, rom: "lng_100" },
      ],
    });
    ids.me = game.addUser({ username: profile.username, customId: profile.uuid });
    ids.host = game.addUser({ username: "host" });
    ids.eve = game.addUser({ username: "\u202Eeve" });
    ids.ivy = game.addUser({ username: "\u202Eivy" });
    ids.long = game.addUser({ username: longRequester });
    const data = (body) => ({ status: 200, body: { data: body } });
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data([
          {
            id: 40,
            code: "afm",
            name: "Attack from Mars",
            brand: { name: "Bally" },
            releaseYear: 1995,
            createdAt: "2024-01-01T10:00:00Z",
            poster: `${settings.webApiHost}/media/40/original/poster.png`,
            hero: `${settings.webApiHost}/media/40/original/hero.png`,
            banner: null,
            cover: null,
            logo: null,
          },
        ]),
        "GET /media/40/original/poster.png": { bytes: gradientPng(200, 300), headers: { "Content-Type": "image/png" } },
        "GET /media/40/original/hero.png": { bytes: gradientPng(480, 270), headers: { "Content-Type": "image/png" } },
        "GET /api/v1/tournaments/active": data([]),
        "GET /api/v1/seasons": data(seasons),
        "GET /api/v1/seasons/current": data(seasons[0]),
        "GET /api/v1/seasons/S1/standings": data({ season: seasons[0], standings: [] }),
        "GET /api/v1/seasons/S1/tournaments": data([]),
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
    await atPath(driver(), "/console/home");
    await waitFor("the intro to end", async () =>
      !(await driver().executeScript("return document.querySelector('[data-boot-intro]') !== null")),
    { timeoutMs: 20_000 });
    await fillsScreen(driver());
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service, game }));

  it("keeps the friend-request sentence around a reversing name in its own order, in French and English", () =>
    explained(app, async () => {
      game.requestFriend(ids.eve, ids.me);
      await waitFor("the French notification", async () =>
        (await messages()).includes("\u2068\u202Eeve\u2069 veut être votre ami"),
      { timeoutMs: 20_000 });
      await shots("console-reversing-request-fr");
      await inStore("locale", "return store.setLocale('en').then(() => true);");
      game.requestFriend(ids.ivy, ids.me);
      await waitFor("the English notification", async () =>
        (await messages()).includes("\u2068\u202Eivy\u2069 wants to be your friend"),
      { timeoutMs: 20_000 });
      await shots("console-reversing-request-en");
      await inStore("locale", "return store.setLocale('fr').then(() => true);");
    }));

  it("clamps a 3,000-character inviter inside its notification, above the hint bar", () =>
    explained(app, async () => {
      game.pushNotification(ids.me, {
        subject: "match invitation",
        code: 100,
        sender_id: ids.host,
        content: { match_id: game.createMatch(ids.host, { table_code: "afm", is_public: true }).match_id, inviter_username: longInviter },
      });
      const note = "[data-notification]:has([title^='Inviteur'])";
      let found = null;
      await waitFor("the notification at rest", async () => {
        const before = JSON.stringify(found);
        found = await boxOf(note);
        return found !== null && JSON.stringify(found) === before;
      }, { timeoutMs: 20_000, intervalMs: 250 });
      const hintBar = await boxOf("[data-hint-bar]");
      assert.ok(found.bottom <= hintBar.top && found.right <= found.width && found.page <= found.width, JSON.stringify({ found, hintBar }));
      assert.ok(found.bottom - found.top < found.height / 4, JSON.stringify(found));
      const message = await boxOf(`${note} [data-notification-message]`);
      assert.equal(message.title, `${longInviter} vous invite à un match`);
      await shots("console-long-invitation");
    }));

  it("clamps a 10,000-character requester and the long inviter in the notification panel", () =>
    explained(app, async () => {
      game.requestFriend(ids.long, ids.me);
      await waitFor("the long request in the history", () =>
        inStore("consoleNotifications", "return store.history.some((e) => e.message.startsWith('Demandeur'));"),
      { timeoutMs: 20_000 });
      await inStore("consoleShell", "store.toggleNotifications(true); return true;");
      const entries = "[data-notification-panel] [data-notification]";
      let found = null;
      await waitFor("the panel at rest", async () => {
        const before = JSON.stringify(found);
        found = await driver().executeScript(
          `return { height: innerHeight, entries: [...document.querySelectorAll(arguments[0])].map((e) => {
             const r = e.getBoundingClientRect();
             return { top: r.top, bottom: r.bottom, title: e.querySelector('[data-panel-message]')?.getAttribute('title') ?? '' };
           }) };`,
          entries,
        );
        return found.entries.length >= 4 && JSON.stringify(found) === before;
      }, { timeoutMs: 20_000, intervalMs: 250 });
      for (const entry of found.entries) {
        assert.ok(entry.bottom - entry.top < found.height / 5, JSON.stringify({ entry: { ...entry, title: entry.title.length } }));
      }
      // Every entry stays on the screen: none is pushed below the others' long names.
      assert.ok(found.entries.every((e) => e.bottom <= found.height), JSON.stringify(found.entries.map((e) => e.bottom)));
      const titles = found.entries.map((e) => e.title);
      assert.ok(titles.some((t) => t.startsWith(longRequester) && t.length > longRequester.length), "the whole requester's sentence");
      assert.ok(titles.some((t) => t.startsWith(longInviter)), "the whole inviter's sentence");
      await shots("console-long-names-panel");
      await inStore("consoleShell", "store.toggleNotifications(false); return true;");
    }));

  it("cuts a 4,000-character season name beside the selector's label", () =>
    explained(app, async () => {
      await push("/console/competition");
      await atPath(driver(), "/console/competition");
      const value = "[data-season-picker] [data-selector-value]";
      // The current season's name, then its mark.
      await waitFor("the season picker", async () => (await boxOf(value))?.title?.startsWith(`${longSeason} · `), {
        timeoutMs: 20_000,
      });
      const shown = await boxOf(value);
      const label = await boxOf("[data-season-picker] .c-field__label");
      assert.ok(label.right <= shown.left && shown.right <= shown.width && shown.page <= shown.width, JSON.stringify({ shown, label }));
      assert.ok(shown.bottom - shown.top < 100, JSON.stringify(shown));
      await shots("console-long-season");
    }));

  it("cuts a 10,000-character table name in the create-match preview, whole in its title", () =>
    explained(app, async () => {
      // The table counts as installed for the page: only installed tables are offered.
      await inStore(
        "appState",
        `store.installationManifest = [{ code: "lng", name: arguments[0], brand: "", year: "", version: "1.0", image: "",
           tableAuthor: "", dmd: null, hasNvram: false, files: [] }]; return true;`,
        longTable,
      );
      await push("/console/online/create");
      await atPath(driver(), "/console/online/create");
      const caption = ".c-create-hero__name";
      await waitFor("the preview's caption", () =>
        driver().executeScript("return document.querySelector(arguments[0])?.textContent.trim() === arguments[1]", caption, longTable),
      { timeoutMs: 20_000 });
      const found = await driver().executeScript(
        `const element = document.querySelector(arguments[0]);
         const text = document.createRange();
         text.selectNodeContents(element);
         const r = text.getBoundingClientRect();
         const box = element.getBoundingClientRect();
         return { right: r.right, height: box.height, width: innerWidth, screen: innerHeight, page: document.documentElement.scrollWidth };`,
        caption,
      );
      assert.ok(found.right <= found.width && found.page <= found.width, JSON.stringify(found));
      assert.ok(found.height < found.screen / 6, JSON.stringify(found));
      assert.equal((await boxOf(caption)).title, longTable);
      await shots("console-long-table-create");
      await inStore("appState", "store.installationManifest = []; return true;");
    }));

  it("shows the service's table pictures on the store's tiles, from the media cache", () =>
    explained(app, async () => {
      await push("/console/store");
      await atPath(driver(), "/console/store");
      const picture = await waitFor("the tile's picture", async () =>
        (await driver().executeScript(
          `const img = document.querySelector('[data-capsule="afm"] img');
           return img && img.complete && img.naturalWidth > 0 ? img.getAttribute('src') : null;`,
        )) ?? undefined,
      { timeoutMs: 20_000 });
      assert.match(picture, /^tavrix-asset:/);
      assert.ok(service.requests.some((r) => r.method === "GET" && r.path.startsWith("/media/40/original/")));
      await shots("console-store-cached-art");
    }));
});
