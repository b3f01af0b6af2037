// Outside texts where the page gives them a fixed place, against the fake web API and game
// server: 4,000-character names cut inside the advent standings and the profile's seasons,
// whole in their title; a 10,000-character table name cut inside the tournament detail; a reversing requester's name isolated inside the program's sentence in
// both languages. Screenshots at 1366×768 in both languages.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { click, pathname, screenshot, setLocale, startService } from "./boot-support.mjs";
import { day, iso, seasonRecord, tournamentRecord } from "./competition-records.mjs";
import { bootSignedIn, signedInProfile as profile } from "./settings-support.mjs";

const data = (body) => ({ body: { data: body } });
const longName = "Ω".repeat(20) + "x".repeat(3_980);
const longSeason = "Saison ".repeat(571) + "finale";
const reversing = "\u202Eeve";
const longTable = "Table".repeat(2_000);

const seasons = [seasonRecord("S1", "Saison d’hiver", { isCurrent: true })];
const doors = Array.from({ length: 24 }, (_, index) => ({
  dayNumber: index + 1,
  state: index === 0 ? "live" : "locked",
  unlocksAt: iso(index * day - 3_600_000),
  endsAt: iso((index + 1) * day - 3_600_000),
  game: { code: "afm", name: "Attack from Mars", brand: { name: "Bally" } },
  tournament: {
    publicId: `ADV${index + 1}`,
    name: `Case ${index + 1}`,
    startsAt: iso(index * day),
    endsAt: iso((index + 1) * day),
    status: index === 0 ? "active" : "scheduled",
    nakamaLeaderboardId: "",
  },
  winner: null,
  myResult: null,
  participants: 0,
}));

describe("outside texts in fixed places", () => {
  let service;
  let server;
  let app;
  let session;
  const driver = () => session.driver;
  const script = (text, ...args) => driver().executeScript(text, ...args);

  before(async () => {
    const settings = await readBuildSettings();
    server = await startFakeGameServer({ port: settings.gameServerPort });
    const player = server.addUser({ username: "ada", customId: profile.uuid });
    const eve = server.addUser({ username: reversing });
    server.requestFriend(eve, player);
    const other = (username, nakamaUserId, extra = {}) =>
      data({
        isSelf: false,
        username,
        nakamaUserId,
        avatarUrl: null,
        memberSince: "2024-07-01T10:00:00Z",
        bestScores: null,
        seasons: [],
        achievements: [],
        ...extra,
      });
    const own = {
      isSelf: true,
      username: "ada",
      nakamaUserId: player,
      avatarUrl: null,
      memberSince: "2025-03-14T10:00:00Z",
      initials: "ADA",
      bestScores: [],
      seasons: [
        { slug: "s1", name: longSeason, status: "open", rank: 2, players: 4, points: 3100 },
        { slug: "s0", name: "Saison d’automne", status: "closed", rank: 1, players: 9, points: 720 },
      ],
      achievements: [],
    };
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data([]),
        "GET /api/v1/seasons": data(seasons),
        "GET /api/v1/seasons/current": data(seasons[0]),
        "GET /api/v1/seasons/S1/standings": data({
          season: seasons[0],
          standings: [
            { rank: 1, score: 5200, ownerId: "u-b", username: "bruno", avatarUrl: null },
            { rank: 2, score: 3100, ownerId: profile.uuid, username: "ada", avatarUrl: null },
            { rank: 3, score: 2950, ownerId: "u-long", username: longName, avatarUrl: null },
          ],
        }),
        "GET /api/v1/seasons/S1/tournaments": data([
          tournamentRecord("T9", "Coupe", "closed", {
            startsAt: iso(-15 * day),
            endsAt: iso(-10 * day),
            game: { code: "zzz", name: longTable, slug: "long" },
          }),
        ]),
        "GET /api/v1/tournaments/active": data([]),
        "GET /api/v1/advent/current": () =>
          data({
            name: "Avent 2026",
            isRunning: true,
            todayDayNumber: 1,
            serverNow: new Date().toISOString(),
            unlockHour: 9,
            closeHour: 9,
            season: { publicId: "S1" },
            next: { dayNumber: 2, unlocksAt: doors[1].unlocksAt },
            days: doors,
          }),
        "GET /api/v1/players/ada": data(own),
        [`GET /api/v1/players/${player}`]: data(own),
        "GET /api/v1/players/eve": other(reversing, eve),
      },
    });
    app = await startApp();
    ({ session } = await bootSignedIn(app, service, "[Player]\n"));
    await waitFor("the game server's session", async () =>
      (await script(
        `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
         return pinia._s.get('nakamaState')?.isConnected === true;`,
      )) === true,
    { timeoutMs: 30_000 });
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await server?.close();
    await service?.close();
  });

  const shots = async (name, check) => {
    for (const locale of ["en", "fr"]) {
      await setLocale(driver(), locale);
      if (check) await check(locale);
      await screenshot(driver(), `${name}-${locale}`);
    }
  };
  // The page is no wider than the window, and each named box lies inside it.
  const insideWindow = async (selectors) => {
    const found = await script(
      `const rect = (css) => { const e = document.querySelector(css); if (!e) return null;
         const r = e.getBoundingClientRect(); return { css, left: r.left, right: r.right }; };
       return { width: innerWidth, page: document.documentElement.scrollWidth, boxes: arguments[0].map(rect) };`,
      selectors,
    );
    assert.ok(found.page <= found.width, JSON.stringify(found));
    for (const box of found.boxes) {
      assert.ok(box && box.left >= 0 && box.right <= found.width, JSON.stringify(found));
    }
  };
  const title = (css) => script("return document.querySelector(arguments[0])?.getAttribute('title') ?? null", css);
  const go = (path) =>
    script("document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])", path);

  it("cuts a 4,000-character name in the advent standings, its points on screen and the name whole in its title", () =>
    explained(app, async () => {
      await click(driver(), '[data-nav="main-advent"]');
      await waitFor("the advent page", async () => (await pathname(driver())) === "/main/advent", { timeoutMs: 20_000 });
      await click(driver(), '[data-tab="standings"]');
      const row = '[data-advent-standings] [data-standing-row="3"]';
      await waitFor("the long name's row", async () => (await driver().findElements({ css: row })).length === 1, {
        timeoutMs: 20_000,
      });
      await shots("advent-long-name", () =>
        insideWindow(["[data-advent-standings]", `${row} td:last-child`, '[data-advent-standings] th:last-child']),
      );
      assert.equal(await title(`${row} [title]`), longName);
    }));

  it("cuts a 4,000-character season name in the profile's seasons, its place and points on screen", () =>
    explained(app, async () => {
      await go("/main/profile");
      await waitFor("the own profile", async () =>
        (await driver().findElements({ css: "[data-profile-own-card]" })).length === 1,
      { timeoutMs: 20_000 });
      await click(driver(), '[data-tab="seasons"]');
      const first = "[data-profile-seasons] tbody tr:first-child";
      await waitFor("the seasons", async () => (await driver().findElements({ css: first })).length === 1);
      await shots("profile-long-season", () =>
        insideWindow(["[data-profile-seasons]", `${first} td:nth-child(2)`, `${first} td:last-child`]),
      );
      assert.equal(await title(`${first} [title]`), longSeason);
    }));

  it("cuts a 10,000-character table name inside the tournament detail, whole in its title", () =>
    explained(app, async () => {
      await go("/main/competition");
      await waitFor("the competition page", async () => (await pathname(driver())) === "/main/competition");
      await click(driver(), '[data-tab="tournaments"]');
      const eyebrow = "[data-tournament-detail] > p:first-child";
      await waitFor("the tournament's detail", async () => (await driver().findElements({ css: eyebrow })).length === 1, {
        timeoutMs: 20_000,
      });
      const inPanel = async () => {
        const found = await script(
          `const edges = (r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom });
           const element = document.querySelector(arguments[0]);
           // The text's own extent: it runs past its box when it does not wrap.
           const text = document.createRange();
           text.selectNodeContents(element);
           return { panel: edges(document.querySelector('[data-tournament-detail]').getBoundingClientRect()),
                    box: edges(element.getBoundingClientRect()), text: edges(text.getBoundingClientRect()) };`,
          eyebrow,
        );
        const { panel, box, text } = found;
        assert.ok(text.left >= panel.left && text.right <= panel.right, JSON.stringify(found));
        assert.ok(box.bottom - box.top < 60, JSON.stringify(found));
      };
      await shots("competition-long-table-eyebrow", inPanel);
      assert.equal(await title(eyebrow), longTable);
    }));

  it("keeps the sentence around a reversing requester's name in its own order, in French and English", () =>
    explained(app, async () => {
      await go("/main/profile/eve");
      await waitFor("the request", async () =>
        (await script("return document.querySelector('[data-social-card]')?.dataset.relationship ?? null")) === "received",
      { timeoutMs: 20_000 });
      const sentences = {
        fr: `\u2068${reversing}\u2069 vous a envoyé une demande d’ami.`,
        en: `\u2068${reversing}\u2069 sent you a friend request.`,
      };
      await shots("profile-reversing-request", async (locale) => {
        const shown = await waitFor(`the sentence in ${locale}`, async () => {
          const text = await script("return document.querySelector('[data-social-card] p')?.textContent.trim() ?? null");
          return text === sentences[locale] ? text : undefined;
        }).catch(async () => script("return document.querySelector('[data-social-card] p')?.textContent.trim() ?? null"));
        assert.equal(shown, sentences[locale]);
      });
    }));
});
