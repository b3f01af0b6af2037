// The competition, advent calendar and profile pages in the real program against the fake web
// API and the fake game server: each page reached from the navigation, a tournament's and an
// advent door's leaderboards, a player's profile, and the avatar uploaded, shown and removed.
// Screenshots at 1366×768 in both languages.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { click, pathname, screenshot, setLocale, startService } from "./boot-support.mjs";
import { day, iso, seasonRecord, tournamentRecord } from "./competition-records.mjs";
import { auditState } from "./axe-support.mjs";
import { focusOf } from "./focus-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { bootSignedIn, signedInProfile as profile } from "./settings-support.mjs";

const data = (body) => ({ body: { data: body } });
const hostile = "<img src=x onerror=window.__pwned='name'>";

const season = seasonRecord;
const seasons = [
  season("S1", "Saison d’hiver", { isCurrent: true }),
  season("S0", "Saison d’automne", { startsAt: iso(-120 * day), endsAt: iso(-21 * day), status: "closed" }),
];
const game = { code: "afm", name: "Attack from Mars", slug: "attack-from-mars" };
const tournament = (publicId, name, status, extra) => tournamentRecord(publicId, name, status, { game, ...extra });
const active = tournament("T1", "Coupe martienne", "active");
const closed = tournament("T0", "Ouverture", "closed", {
  startsAt: iso(-15 * day),
  endsAt: iso(-10 * day),
  winner: "bruno",
  myResult: { rank: 2, points: 80 },
  participants: 12,
});

const doors = Array.from({ length: 24 }, (_, index) => {
  const number = index + 1;
  const state = number < 3 ? "ended" : number === 3 ? "live" : "locked";
  return {
    dayNumber: number,
    state,
    unlocksAt: iso((number - 3) * day - 3_600_000),
    endsAt: iso((number - 2) * day - 3_600_000),
    game: { code: "afm", name: "Attack from Mars", brand: { name: "Bally" } },
    tournament: {
      publicId: `ADV${number}`,
      name: `Case ${number}`,
      startsAt: iso((number - 3) * day),
      endsAt: iso((number - 2) * day),
      status: state === "ended" ? "closed" : state === "live" ? "active" : "scheduled",
      nakamaLeaderboardId: "",
    },
    winner: number === 1 ? "bruno" : null,
    myResult: number === 1 ? { rank: 2, points: 40 } : null,
    participants: number < 4 ? 5 : 0,
  };
});

describe("competition and profile pages", () => {
  let service;
  let server;
  let app;
  let session;
  let ids;
  const driver = () => session.driver;
  const script = (text, ...args) => driver().executeScript(text, ...args);

  before(async () => {
    const settings = await readBuildSettings();
    server = await startFakeGameServer({ port: settings.gameServerPort });
    const player = server.addUser({ username: "ada", customId: profile.uuid });
    const bruno = server.addUser({ username: "bruno" });
    const carla = server.addUser({ username: "carla" });
    server.befriend(player, bruno);
    ids = { player, bruno, carla };
    for (const [board, records] of [
      ["tournament_T1", [[bruno, 98_000_000], [player, 42_500_000], [carla, 7_000_000]]],
      ["tournament_ADV1", [[bruno, 12_000_000], [player, 9_100_000]]],
      ["tournament_ADV3", [[carla, 3_300_000]]],
    ])
      for (const [owner, score] of records) server.writeRecord(board, owner, score);

    const media = (name) => `${settings.webApiHost}/media/${name}`;
    const own = () => ({
      isSelf: true,
      username: "ada",
      nakamaUserId: player,
      avatarUrl: service.state.profile.avatarUrl ?? null,
      memberSince: "2025-03-14T10:00:00Z",
      initials: "ADA",
      bestScores: [
        { gameCode: "afm", gameName: "Attack from Mars", score: 42_500_000, rank: 1 },
        { gameCode: "mm", gameName: "Medieval Madness", score: 18_250_000, rank: 4 },
      ],
      seasons: [
        { slug: "s1", name: "Saison d’hiver", status: "open", rank: 2, players: 4, points: 3100 },
        { slug: "s0", name: "Saison d’automne", status: "closed", rank: 1, players: 9, points: 720 },
      ],
      achievements: [
        {
          key: "first-win",
          name: "Première victoire",
          description: "Gagner un tournoi.",
          gameName: "Attack from Mars",
          unlockedAt: "2025-11-02T18:00:00Z",
        },
      ],
    });
    service = await startService({
      profile,
      routes: {
        "GET /api/v1/games/with-release": data([
          {
            id: 1,
            code: "afm",
            name: "Attack from Mars",
            brand: { name: "Bally" },
            releaseYear: 1995,
            hero: media("hero.png"),
            banner: media("banner.png"),
            poster: media("poster.png"),
            cover: null,
            logo: null,
          },
        ]),
        "GET /media/hero.png": { bytes: gradientPng(640, 360), headers: { "Content-Type": "image/png" } },
        "GET /media/banner.png": { bytes: gradientPng(600, 200), headers: { "Content-Type": "image/png" } },
        "GET /media/poster.png": { bytes: gradientPng(240, 320), headers: { "Content-Type": "image/png" } },
        "GET /api/v1/seasons": data(seasons),
        "GET /api/v1/seasons/current": data(seasons[0]),
        "GET /api/v1/seasons/S1/standings": data({
          season: seasons[0],
          standings: [
            { rank: 1, score: 5200, ownerId: "u-bruno", username: "bruno", avatarUrl: null },
            { rank: 2, score: 3100, ownerId: profile.uuid, username: "ada", avatarUrl: null },
            { rank: 3, score: 2950, ownerId: "u-anon", username: " ", avatarUrl: null },
            { rank: 4, score: 1200, ownerId: "u-carla", username: hostile, avatarUrl: null },
          ],
        }),
        "GET /api/v1/seasons/S1/tournaments": data([active, closed]),
        "GET /api/v1/seasons/S0/standings": data({
          season: seasons[1],
          standings: [
            { rank: 1, score: 720, ownerId: profile.uuid, username: "ada", avatarUrl: null },
            { rank: 2, score: 510, ownerId: "u-carla", username: "carla", avatarUrl: null },
          ],
        }),
        "GET /api/v1/seasons/S0/tournaments": data([]),
        "GET /api/v1/tournaments/active": data([active]),
        "GET /api/v1/advent/current": () =>
          data({
            name: "Avent 2026",
            isRunning: true,
            todayDayNumber: 3,
            serverNow: new Date().toISOString(),
            unlockHour: 9,
            closeHour: 9,
            season: { publicId: "S1" },
            next: { dayNumber: 4, unlocksAt: doors[3].unlocksAt },
            days: doors,
          }),
        "GET /api/v1/players/ada": () => data(own()),
        [`GET /api/v1/players/${player}`]: () => data(own()),
        "GET /api/v1/players/bruno": data({
          isSelf: false,
          username: "bruno",
          nakamaUserId: bruno,
          avatarUrl: null,
          memberSince: "2024-07-01T10:00:00Z",
          bestScores: null,
          seasons: [],
          achievements: [],
        }),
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

  // A screenshot in each language once the page is at rest (page slides and fades done,
  // endless lamps aside); the picture is of a paint made after it was asked for.
  const atRest = () =>
    waitFor("the page at rest", async () =>
      (await script(
        `return !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]') &&
           document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity);`,
      )) === true,
    );
  const shots = async (name) => {
    for (const locale of ["en", "fr"]) {
      await setLocale(driver(), locale);
      await atRest();
      await screenshot(driver(), `${name}-${locale}`);
    }
  };
  const text = (css) => script("return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() ?? null", css);
  const leaderboardNames = (css) =>
    script(
      `const board = document.querySelector(arguments[0]);
       return board ? [...board.querySelectorAll('tbody tr')].map((row) => row.textContent.replace(/\\s+/g, ' ').trim()) : [];`,
      css,
    );

  it("reaches the competition page from the header and opens the tournament leaderboards", () =>
    explained(app, async () => {
      await click(driver(), '[data-nav="main-competition"]');
      await waitFor("the season", async () => (await text('[data-season="S1"] [data-season-name]')) === "Saison d’hiver", {
        timeoutMs: 20_000,
      });
      assert.equal(await pathname(driver()), "/main/competition");
      assert.equal(await text("[data-my-rank]"), "#2");
      assert.equal(await text("[data-my-points]"), "3 100");
      assert.equal(await text('[data-podium-place="3"] [data-player-name]'), "Joueur inconnu");
      assert.match(await text("[data-my-season]"), /Pour gagner une place\s*\+2 101/);
      assert.match(await text("[data-active-tournament]"), /Coupe martienne/);
      // A player's name from the service shows as its own text, inert.
      assert.equal(await text('[data-standing-row="4"] [data-player-name]'), hostile);
      assert.equal(await script("return window.__pwned ?? null"), null);
      await shots("competition-standings");

      await click(driver(), '[data-tab="tournaments"]');
      await waitFor("the active tournament selected", async () =>
        (await script("return document.querySelector('[data-tournament-detail]')?.dataset.tournamentDetail ?? null")) === "T1",
      );
      const board = '[data-tournament-detail] [data-leaderboard-id="tournament_T1"]';
      await waitFor("the tournament's leaderboard", async () => (await leaderboardNames(board)).length === 3, {
        timeoutMs: 20_000,
      });
      const rows = await leaderboardNames(board);
      assert.match(rows[0], /bruno/);
      assert.match(rows[1], /ada/);
      await shots("competition-tournaments");
      await click(driver(), '[data-tournament="T0"]');
      await waitFor("the closed tournament", async () => /Vainqueur\s*bruno/.test((await text("[data-tournament-detail]")) ?? ""));
      assert.match(await text("[data-tournament-detail]"), /#2 · \+80 pts/);

      await click(driver(), '[data-tab="tournament"]');
      await waitFor("the live tournament's leaderboard", async () =>
        (await leaderboardNames('[data-tab-panel="tournament"] [data-leaderboard-id="tournament_T1"]')).length === 3,
      { timeoutMs: 20_000 });
      assert.equal((await driver().findElements({ css: "[data-play-panel]" })).length, 1);
      await shots("competition-live");

      // Another season from the picker, then back to the current one.
      await click(driver(), '[data-action="season-picker"]');
      await shots("competition-season-picker");
      await click(driver(), '[data-season-option="S0"]');
      await waitFor("the past season", async () => (await pathname(driver())) === "/main/competition?publicId=S0");
      await waitFor("the champion", async () => /Champion de la saison\s*AD\s*ada/.test((await text("[data-champion]")) ?? ""));
      assert.equal(await script("return document.querySelector('[data-season]').dataset.phase"), "past");
      // No tournament runs in that season: the table's picture fades out from behind the page.
      await waitFor("the backdrop gone", async () => (await driver().findElements({ css: "[data-backdrop-code]" })).length === 0);
      await shots("competition-past");
      await click(driver(), '[data-action="season-picker"]');
      await click(driver(), '[data-season-option="S1"]');
      await waitFor("the current season again", async () => (await pathname(driver())) === "/main/competition");
    }));

  it("opens another player's profile from the standings", () =>
    explained(app, async () => {
      await click(driver(), '[data-tab="standings"]');
      await click(driver(), '[data-podium-place="1"] [data-player-name]');
      await waitFor("bruno's profile", async () => (await pathname(driver())) === "/main/profile/bruno");
      await waitFor("the profile", async () => (await text("[data-profile-name]")) === "bruno", { timeoutMs: 20_000 });
      assert.equal(await text('[data-stat="bestRank"]'), "--");
      assert.equal(await text('[data-stat="tables"]'), "—");
      assert.match(await text('[data-tab-panel="scores"]'), /Les scores sont momentanément indisponibles\./);
      await waitFor("the friendship", async () =>
        (await script("return document.querySelector('[data-social-card]')?.dataset.relationship ?? null")) === "friend",
      );
      // bruno is offline: no chat yet.
      assert.equal(await script("return document.querySelector('[data-action=\"open-chat\"]').disabled"), true);
      await shots("profile-other");
    }));

  it("reaches the advent calendar from the header and opens a door", () =>
    explained(app, async () => {
      await click(driver(), '[data-nav="main-advent"]');
      await waitFor("today's door", async () => /Case 3/.test((await text("[data-today-door]")) ?? ""), {
        timeoutMs: 20_000,
      });
      assert.equal(await pathname(driver()), "/main/advent");
      assert.equal(
        await script("return document.querySelector('[data-door=\"4\"]').getAttribute('aria-label')"),
        "Case 4, encore verrouillée",
      );
      assert.match(await text("[data-advent-countdown]"), /Fin du tournoi \d{2}:\d{2}:\d{2}/);
      // ada has no score there yet: carla's row, then ada unranked.
      await waitFor("today's leaderboard", async () =>
        /carla/.test((await leaderboardNames('[data-shown-door="3"] [data-leaderboard-id="tournament_ADV3"]'))[0] ?? ""),
      { timeoutMs: 20_000 });
      await shots("advent-doors");

      await click(driver(), '[data-door="1"]');
      await waitFor("door 1's leaderboard", async () =>
        (await leaderboardNames('[data-shown-door="1"] [data-leaderboard-id="tournament_ADV1"]')).length === 2,
      { timeoutMs: 20_000 });
      assert.match(await text('[data-shown-door="1"]'), /Tournoi terminé · 5 joueurs/);
      assert.match(await text('[data-door="1"] [data-door-winner]'), /bruno/);
      assert.equal((await driver().findElements({ css: '[data-door="2"] [data-door-winner]' })).length, 0);
      await shots("advent-door-1");
      assert.deepEqual(await auditState(driver(), "advent door", setLocale), []);
      await click(driver(), '[data-tab="standings"]');
      await waitFor("the calendar's standings", async () =>
        (await script("return document.querySelectorAll('[data-tab-panel=\"standings\"] tbody tr').length")) === 4,
      );
      await shots("advent-standings");
    }));

  it("uploads an avatar, shows it on the profile and in the sidebar, then removes it", () =>
    explained(app, async () => {
      await click(driver(), "[data-own-card]");
      await waitFor("the own profile", async () => (await pathname(driver())) === "/main/profile");
      await waitFor("the own card", async () => (await driver().findElements({ css: "[data-profile-own-card]" })).length === 1, {
        timeoutMs: 20_000,
      });
      assert.equal(await text('[data-stat="bestRank"]'), "#1");
      await shots("profile-self");

      // The file chooser's answer: a PNG picked from disk.
      const picture = gradientPng(800, 600).toString("base64");
      await script(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const input = document.querySelector('[data-avatar-input]');
         const chosen = new DataTransfer();
         chosen.items.add(new File([bytes], 'photo.png', { type: 'image/png' }));
         input.files = chosen.files;
         input.dispatchEvent(new Event('change', { bubbles: true }));`,
        picture,
      );
      await waitFor("the crop dialog", async () => (await driver().findElements({ css: "[data-avatar-crop]" })).length === 1);
      await waitFor("the picture in the crop dialog", async () =>
        (await script("const img = document.querySelector('[data-avatar-crop] img'); return Boolean(img && img.complete && img.naturalWidth > 0);")) === true,
      { timeoutMs: 20_000 });
      await shots("profile-avatar-crop");
      // Named for assistive technology and worked from the keyboard.
      const crop = () =>
        script(
          `const area = document.querySelector('[data-crop-area]');
           return { crop: area.dataset.crop, focused: document.activeElement === area, name: area.getAttribute('aria-label'),
                    alts: [...document.querySelectorAll('[data-avatar-crop] img')].map((img) => img.getAttribute('alt')) };`,
        );
      const ready = await waitFor("the crop area", async () => ((await crop()).crop ? crop() : undefined));
      assert.ok(ready.alts.length >= 1 && ready.alts.every((alt) => alt !== null), JSON.stringify(ready.alts));
      assert.equal(ready.name, "Recadrer votre avatar");
      await script("document.querySelector('[data-crop-area]').focus()");
      assert.equal((await crop()).focused, true);
      await driver().actions().sendKeys("-").perform();
      const smaller = await waitFor("the square smaller", async () => {
        const now = await crop();
        return now.crop !== ready.crop ? now : undefined;
      });
      const width = (state) => Number(state.crop.split(" ")[2]);
      assert.ok(width(smaller) < width(ready), `${smaller.crop} after ${ready.crop}`);
      await driver().actions().sendKeys(Key.ARROW_RIGHT).perform();
      await waitFor("the square moved right", async () => {
        const now = await crop();
        return Number(now.crop.split(" ")[0]) > Number(smaller.crop.split(" ")[0]);
      });

      // Saved from the keyboard, as the square was set.
      await script("document.querySelector('[data-action=\"crop-save\"]').focus()");
      await driver().actions().sendKeys(Key.ENTER).perform();
      await waitFor("the upload", async () => service.state.avatar !== null, { timeoutMs: 20_000 });
      const upload = service.state.avatar;
      assert.ok(["avatar.webp", "avatar.png"].includes(upload.filename), upload.filename);
      assert.ok(upload.type === "image/webp" || upload.type === "image/png", upload.type);
      const shown = (css) =>
        script(
          `const img = document.querySelector(arguments[0]);
           return img && img.complete && img.naturalWidth > 0 ? { src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight } : null;`,
          css,
        );
      const expected = `data:${upload.type};base64,${upload.bytes.toString("base64")}`;
      for (const css of ["[data-profile-avatar] img", "[data-own-card] img"]) {
        const img = await waitFor(`the new picture in ${css}`, async () => (await shown(css)) ?? undefined, {
          timeoutMs: 20_000,
        });
        assert.equal(img.src, expected);
        assert.deepEqual([img.width, img.height], [512, 512]);
      }
      assert.equal((await driver().findElements({ css: "[data-avatar-crop]" })).length, 0);
      // The crop dialog closed: the focus is on the page, not on the body.
      await waitFor("the focus on the page", async () => /^page:/.test(await focusOf(driver())));
      await shots("profile-self-avatar");

      await click(driver(), '[data-action="avatar-remove"]');
      await waitFor("the removal", async () => service.state.avatar === null);
      await waitFor("the picture gone", async () =>
        (await driver().findElements({ css: "[data-profile-avatar] img" })).length === 0 &&
        (await driver().findElements({ css: '[data-action="avatar-remove"]' })).length === 0,
      );
      const calls = service.requests.filter((r) => r.path === "/api/v1/me/avatar").map((r) => r.method);
      assert.deepEqual(calls, ["POST", "DELETE"]);
      assert.match(service.requests.find((r) => r.method === "POST" && r.path === "/api/v1/me/avatar").headers["content-type"], /^multipart\/form-data; boundary=/);
    }));
});
