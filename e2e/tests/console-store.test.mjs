// The console store in the real program, driven by an SDL virtual pad under openbox at
// 1920 x 1080: reached from the side menu, its featured tables and categories, a category and a
// manufacturer browsed, a table opened, and a search typed on the virtual keyboard.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import { gradientPng } from "./png-support.mjs";
import { pathname, screenshots, setLocale, startService } from "./boot-support.mjs";
import { atPath, bootSignedIn } from "./settings-support.mjs";
import { consolePage, releasedTaps, startWindowManager, stopConsoleRun, tapPad } from "./console-support.mjs";

// The page takes pictures from https and data: only, and the fake speaks http.
const picture = (width, height) => `data:image/png;base64,${gradientPng(width, height).toString("base64")}`;
const refused = (name) => `http://127.0.0.1:9/${name}.png`;

const tables = [
  ["afm", "Attack from Mars", "Bally", 1995],
  ["bk", "Black Knight", "Williams", 1980],
  ["eb", "Eight Ball Deluxe", "Bally", 1981],
  ["fh", "Funhouse", "Williams", 1990],
  ["gz", "Godzilla", "Stern", 2021],
  ["mm", "Medieval Madness", "Williams", 1997],
  ["tz", "Twilight Zone", "Bally", 1993],
];

describe("console store", () => {
  let service;
  let app;
  let session;
  let pads;
  let windowManager;

  const driver = () => session?.driver ?? app.driver;

  const { storeCall, present, shows, gone, textIs, hints, type } = consolePage(driver);
  const tap = (button) => tapPad(pads, button);
  // A tap that resolves once the page has handled it.
  let seen;
  const handledTap = releasedTaps(() => pads, () => seen);

  const focused = () =>
    driver().executeScript(
      `const el = document.querySelector('[data-focused="true"]');
       if (!el) return null;
       const d = el.dataset;
       return d.capsule ?? d.category ?? d.brand ?? d.menuEntry ?? d.section ?? d.key ?? el.textContent.trim();`,
    );
  async function focusedIs(wanted) {
    let now = null;
    await waitFor(`the focus on ${wanted}`, async () => (now = await focused()) === wanted).catch(() =>
      assert.equal(now, wanted, "the focused item"),
    );
  }
  // Moves with one direction until the focus rests on the wanted item.
  async function moveTo(direction, wanted, steps = 8) {
    for (let i = 0; i < steps && (await focused()) !== wanted; i += 1) {
      const before = await focused();
      await handledTap(direction);
      await waitFor("the focus to move", async () => (await focused()) !== before, { timeoutMs: 2_000 }).catch(
        () => undefined,
      );
    }
    await focusedIs(wanted);
  }

  const capsules = (css) =>
    driver().executeScript(
      "return [...document.querySelectorAll(arguments[0] + ' [data-capsule]')].map((el) => el.dataset.capsule)",
      css,
    );
  const capsulesAre = async (css, wanted) => {
    let shown = [];
    await waitFor(`the tables ${wanted.join()}`, async () => {
      shown = await capsules(css);
      return shown.join() === wanted.join();
    }).catch(() => assert.deepEqual(shown, wanted));
  };
  const atAddress = (wanted) =>
    waitFor(`the address ${wanted}`, async () => (await pathname(driver())) === wanted);
  const hintFor = async (action) => (await hints()).find(([name]) => name === action)?.[1] ?? null;
  const hintIs = (action, wanted) =>
    waitFor(`the ${action} hint "${wanted}"`, async () => (await hintFor(action)) === wanted);

  const settled = () =>
    waitFor("the transitions to end", () =>
      driver().executeScript(
        `return document.querySelector('[class*="-enter-active"], [class*="-leave-active"]') === null &&
           document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== 'running') &&
           [...document.images].every((img) => img.complete)`,
      ),
    );
  const shots = async (name) => {
    await settled();
    await screenshots(driver(), name);
  };
  const keyboardValue = () =>
    driver().executeScript("const el = document.querySelector('[data-vk-value] .c-vk__text'); return el ? el.textContent : '';");
  const valueIs = (wanted) => waitFor(`the keyboard to hold "${wanted}"`, async () => (await keyboardValue()) === wanted);
  // Back on the store page once its transition has ended and the focus rests on it.
  async function focusOnStorePage() {
    await settled();
    let now = null;
    await waitFor("the focus back on the store page", async () => {
      now = await focused();
      return now !== null && (await present(`[data-route="console-store"] [data-focused="true"]`));
    }).catch(() => assert.fail(`the focus is on ${now}`));
  }

  before(async () => {
    const data = (body) => ({ body: { data: body } });
    const catalogue = tables.map(([code, name, brand, year], index) => ({
      id: 40 + index,
      code,
      name,
      brand: { name: brand },
      releaseYear: year,
      createdAt: "2024-01-01T10:00:00Z",
      description: `${name}.`,
      // Black Knight's pictures are refused by the page (plain http), so its tiles draw their fallback.
      poster: code === "gz" ? null : code === "bk" ? refused("poster") : picture(200, 300),
      hero: code === "gz" ? null : code === "bk" ? refused("hero") : picture(480, 270),
      banner: null,
      cover: ["afm", "mm"].includes(code) ? picture(320, 180) : null,
      logo: null,
    }));
    const byCode = (code) => catalogue.find((game) => game.code === code);
    const routes = {
      "GET /api/v1/games/with-release": data(catalogue),
      // The server's order, not the names'.
      "GET /api/v1/games/recent": data(["mm", "bk", "afm"].map(byCode)),
      "GET /api/v1/tournaments/active": data([
        {
          publicId: "T1",
          name: "Winter Cup",
          startsAt: "2026-12-01T18:00:00Z",
          endsAt: "2026-12-31T22:00:00Z",
          status: "active",
          registered: false,
          autoRegister: false,
          advent: null,
          season: { publicId: "S1" },
          game: { code: "tz", name: "Twilight Zone", slug: "tz" },
          nakamaLeaderboardId: "",
          winner: null,
          myResult: null,
          participants: 3,
        },
      ]),
      "GET /api/v1/seasons/current": data(null),
      "GET /api/v1/advent/current": data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] }),
    };
    service = await startService({ routes });
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\n"));
    pads = await connectVirtualPads(app);
    seen = await recordGamepadEvents(driver());
    await pads.attach("p1", "xbox");
    await setLocale(driver(), "fr");
    assert.equal(await storeCall("consoleMode", "setActive", true), true);
    await atPath(driver(), "/console/home");
    // The intro may be over before a busy machine gets here: wait for the shell past it.
    await waitFor("the shell past its intro", () => present(".c-shell.c-shell--enter"), { timeoutMs: 30_000 });
    await waitFor("the window to fill the screen", () =>
      driver().executeScript("return window.innerWidth === 1920 && window.innerHeight === 1080"),
    );
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  it("is reached from the side menu and shows the featured tables, a tournament first", () =>
    explained(app, async () => {
      // No table installed: the home page's rail holds only its store tile.
      await focusedIs("Parcourir le magasin");
      await tap("Start");
      await shows("[data-side-menu]", "the side menu");
      await moveTo("DPadDown", "store");
      await tap("South");
      await atPath(driver(), "/console/store");
      await gone("[data-side-menu]", "the side menu to close");

      // The tournament table, then the recent ones in the server's order, then the tables
      // with a cover, then the rest.
      await capsulesAre('[data-rail="featured"]', ["tz", "mm", "bk", "afm", "eb", "fh", "gz"]);
      await focusedIs("tz");
      await textIs("[data-featured-caption] p:last-child", "Tournoi en cours");
      await hintIs("confirm", "Détails");
      await hintIs("x", "Rechercher");

      await tap("DPadRight");
      await focusedIs("mm");
      await textIs("[data-featured-caption] p:first-child", "Medieval Madness");
      await textIs("[data-featured-caption] p:last-child", "Williams · 1997");
      // The rail wraps round.
      await tap("DPadLeft");
      await focusedIs("tz");
      await tap("DPadLeft");
      await focusedIs("gz");
      await tap("DPadRight");
      await focusedIs("tz");

      const counts = await driver().executeScript(
        "return Object.fromEntries([...document.querySelectorAll('[data-category]')].map((el) => [el.dataset.category, el.querySelector('[data-category-count]')?.textContent.trim()]))",
      );
      assert.deepEqual(counts, { all: "7", installed: "0", tournament: "1", new: "3", brands: "3" });
      // A picture that cannot be had leaves the table's name on its tile, not an empty box.
      const tiles = () =>
        driver().executeScript(
          `return [...document.querySelectorAll('[data-rail="featured"] [data-capsule]')].map((el) =>
             [el.dataset.capsule, el.querySelector('img') ? 'picture' : el.querySelector('[data-art-fallback]')?.textContent.trim() ?? 'empty'])`,
        );
      let art = [];
      await waitFor("Black Knight's fallback", async () => (art = await tiles()).some(([c, a]) => c === "bk" && a !== "picture")).catch(
        () => assert.fail(`the featured tiles: ${JSON.stringify(art)}`),
      );
      assert.deepEqual(art.find(([code]) => code === "bk"), ["bk", "Black Knight"]);
      assert.deepEqual(art.find(([code]) => code === "mm"), ["mm", "picture"]);
      await shots("console-store-1920");
    }));

  it("browses the new tables in the server's order, and Back returns to the store", () =>
    explained(app, async () => {
      await tap("DPadDown");
      await waitFor("the focus in the categories", async () =>
        ["all", "installed", "tournament", "new", "brands"].includes(await focused()),
      );
      await hintIs("confirm", "Sélectionner");
      await moveTo("DPadLeft", "all");
      await moveTo("DPadRight", "new");
      await tap("South");
      await atAddress("/console/store/browse/new");
      await textIs("[data-console-page] h1", "Nouveautés");
      await capsulesAre("[data-browse-results]", ["mm", "bk", "afm"]);
      await textIs("[data-browse-count]", "3 tables");
      await focusedIs("mm");
      await tap("DPadRight");
      await focusedIs("bk");
      await shots("console-store-browse-new-1920");

      await tap("East");
      await atAddress("/console/store");
      await focusOnStorePage();
    }));

  it("browses a manufacturer and opens one of its tables in the table page", () =>
    explained(app, async () => {
      const categories = ["all", "installed", "tournament", "new", "brands"];
      if (!categories.includes(await focused())) {
        await tap("DPadDown");
        let now = null;
        await waitFor("the focus in the categories", async () => categories.includes((now = await focused()))).catch(
          () => assert.fail(`the focus is on ${now}`),
        );
      }
      await moveTo("DPadRight", "brands");
      await tap("South");
      await atAddress("/console/store/browse/brands");
      await shows("[data-browse-brands]", "the manufacturers");
      assert.equal(await present("[data-browse-count]"), false, "no count among the manufacturers");
      const brands = await driver().executeScript(
        "return [...document.querySelectorAll('[data-brand]')].map((el) => [el.dataset.brand, el.querySelector('[data-category-count]').textContent.trim()])",
      );
      assert.deepEqual(brands, [
        ["Bally", "3"],
        ["Stern", "1"],
        ["Williams", "3"],
      ]);
      await focusedIs("Bally");
      await shots("console-store-brands-1920");
      await moveTo("DPadRight", "Williams");
      await tap("South");
      await atAddress("/console/store/browse/brands?brand=Williams");
      await textIs("[data-console-page] h1", "Williams");
      await capsulesAre("[data-browse-results]", ["bk", "fh", "mm"]);
      await focusedIs("bk");
      await tap("DPadRight");
      await focusedIs("fh");
      await tap("South");
      await atAddress("/console/table/fh?from=store");

      await tap("East");
      await atAddress("/console/store/browse/brands?brand=Williams");
      await tap("East");
      await atAddress("/console/store/browse/brands");
      await tap("East");
      await atAddress("/console/store");
      await focusOnStorePage();
    }));

  it("searches the store on the virtual keyboard, and clearing the search removes it from the address", () =>
    explained(app, async () => {
      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await textIs(".c-vk__title", "Rechercher dans le magasin");
      // One letter from the pad, the rest from the physical keyboard.
      await focusedIs("a");
      await moveTo("DPadRight", "z");
      await tap("South");
      await valueIs("z");
      await type("one ");
      await valueIs("zone ");
      await tap("Start");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      await atAddress("/console/store/browse/all?q=zone");
      await textIs("[data-console-page] h1", "Toutes les tables");
      await textIs("[data-browse-search]", "Recherche : zone");
      await capsulesAre("[data-browse-results]", ["tz"]);
      await textIs("[data-browse-count]", "1 table");
      await shots("console-store-search-1920");

      // The keyboard opens on the search; a search that finds nothing says so.
      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await valueIs("zone");
      await type("xx");
      await tap("Start");
      await atAddress("/console/store/browse/all?q=zonexx");
      await textIs("[data-browse-empty]", "Aucune table trouvée.");

      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await valueIs("zonexx");
      await type("\uE003\uE003\uE003\uE003\uE003\uE003");
      await valueIs("");
      await tap("Start");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      await atAddress("/console/store/browse/all");
      await textIs("[data-browse-search]", "Rechercher");
      await capsulesAre("[data-browse-results]", ["afm", "bk", "eb", "fh", "gz", "mm", "tz"]);

      // Cancelling changes nothing.
      await tap("West");
      await shows("[data-virtual-keyboard]", "the virtual keyboard");
      await type("afm");
      await tap("East");
      await gone("[data-virtual-keyboard]", "the keyboard to close");
      await atAddress("/console/store/browse/all");
    }));

  it("treats an unknown category as all, and searching among the manufacturers lists tables", () =>
    explained(app, async () => {
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/store/browse/nonsense')",
      );
      await atAddress("/console/store/browse/nonsense");
      await textIs("[data-console-page] h1", "Toutes les tables");
      await textIs("[data-browse-count]", "7 tables");
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/store/browse/brands?q=madness')",
      );
      await atAddress("/console/store/browse/brands?q=madness");
      await textIs("[data-console-page] h1", "Par fabricant");
      await capsulesAre("[data-browse-results]", ["mm"]);
      assert.equal(await present("[data-browse-brands]"), false);
    }));
  it("looks right in a 1366 x 768 window", () =>
    explained(app, async () => {
      assert.equal(await storeCall("consoleMode", "setDisplayMode", "windowed"), true);
      try {
        await waitFor("the 1366 x 768 window", () =>
          driver().executeScript("return window.innerWidth === 1366 && window.innerHeight === 768"),
        );
        await driver().executeScript(
          "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/store')",
        );
        await atAddress("/console/store");
        await shows('[data-rail="featured"] [data-capsule]', "the featured tables");
        await shots("console-store-1366");
        await driver().executeScript(
          "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/store/browse/all')",
        );
        await atAddress("/console/store/browse/all");
        await shows("[data-browse-results] [data-capsule]", "the tables");
        await shots("console-store-browse-all-1366");
      } finally {
        assert.equal(await storeCall("consoleMode", "setDisplayMode", "fullscreen"), true);
      }
    }));
});
