// The store, the table page and the library in the real program, against the fake web API
// and the fake game server: reached from the header as a player does, the store filtered,
// a table opened from its card and installed, then found in the library, whose list
// searches and moves with the arrow keys. Screenshots of each page in both languages.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, waitFor } from "../harness.mjs";
import {
  buildFrameworkPackage,
  click,
  fakeBrowser,
  layOutVpx,
  pageState,
  pathname,
  restartAttached,
  screenshots,
  setLocale,
  startService,
  startWithBrowser,
  vpxFolderSettings,
} from "./boot-support.mjs";
import { auditState } from "./axe-support.mjs";
import { focusOf, press } from "./focus-support.mjs";
import { huePng } from "./png-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";

const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e02", username: "ada" };

// Reads or drives one of the page's stores through the Vue application on #app.
const inStore = (driver, id, body) =>
  driver.executeScript(
    `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     const store = pinia._s.get(arguments[0]);
     if (!store) return null;
     ${body}`,
    id,
  );

// The text of the first match once it is there, spaces collapsed (line-clamped blocks
// included, which WebDriver's own text leaves empty).
const shown = (driver, css) =>
  waitFor(`the text of ${css}`, async () => {
    const text = await driver.executeScript(
      "return document.querySelector(arguments[0])?.textContent.replace(/\\s+/g, ' ').trim() || null",
      css,
    );
    return text ?? undefined;
  });

// Screenshots once the page change has finished animating.
async function pageShots(driver, name) {
  await waitFor("the page change to end", async () =>
    driver.executeScript(
      "return document.querySelector('[class*=\"page-slide-\"][class*=\"-active\"]') === null",
    ),
  );
  await screenshots(driver, name);
}

const cardCodes = (driver, css) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0])].map((el) => el.dataset.tableCard);`,
    css,
  );

describe("library, table page and store", () => {
  let service;
  let gameServer;
  let browser;
  let app;
  let session;
  let folder;
  const packages = {};
  let shots;
  const driver = () => session?.driver ?? app.driver;

  before(async () => {
    const settings = await readBuildSettings();
    const media = (n, file) => `${settings.webApiHost}/media/${n}/original/${file}`;
    const data = (body) => ({ body: { data: body } });
    const games = [
      { id: 12, code: "afm", name: "Attack from Mars", brand: "Bally", year: 1995, hue: 10, created: "2024-05-01" },
      { id: 13, code: "mm", name: "Medieval Madness", brand: "Williams", year: 1997, hue: 90, created: "2024-06-01" },
      { id: 14, code: "tz", name: "Twilight Zone", brand: "Bally", year: 1993, hue: 170, created: "2024-02-01" },
      { id: 15, code: "fh", name: "Funhouse", brand: "Williams", year: 1990, hue: 230, created: "2024-03-01" },
      { id: 16, code: "eb", name: "Eight Ball Deluxe", brand: "Bally", year: 1981, hue: 60, created: "2023-11-01" },
    ];
    const routes = {};
    const logos = { afm: media(80, "logo.png"), mm: media(81, "logo.png") };
    const catalogue = games.map((game, index) => {
      routes[`GET /media/${index + 1}/original/poster.png`] = {
        bytes: huePng(200, 300, game.hue),
        headers: { "Content-Type": "image/png" },
      };
      routes[`GET /media/${index + 1}/original/hero.png`] = {
        bytes: huePng(480, 200, game.hue),
        headers: { "Content-Type": "image/png" },
      };
      return {
        id: game.id,
        code: game.code,
        name: game.name,
        brand: { name: game.brand },
        releaseYear: game.year,
        createdAt: `${game.created}T10:00:00Z`,
        description: `# ${game.name}\n\nA ${game.brand} classic from ${game.year} (widebody).\n\nMore about it.`,
        poster: media(index + 1, "poster.png"),
        hero: media(index + 1, "hero.png"),
        banner: null,
        cover: null,
        logo: logos[game.code] ?? null,
      };
    });
    // Logos are shown through their sized variant.
    const png = (bytes) => ({ bytes, headers: { "Content-Type": "image/png" } });
    // The page takes pictures from https and data: only, and this fake speaks http.
    shots = [30, 140].map((hue) => `data:image/png;base64,${huePng(320, 180, hue).toString("base64")}`);
    for (const [n, hue] of [[80, 20], [81, 200]]) routes[`GET /media/${n}/w256/logo.webp`] = png(huePng(256, 96, hue));
    routes["GET /api/v1/games/with-release"] = data(catalogue);
    routes["GET /api/v1/tournaments/active"] = data([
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
    ]);
    routes["GET /api/v1/seasons/current"] = data(null);
    routes["GET /api/v1/advent/current"] = data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] });

    for (const code of ["afm", "mm"]) {
      const files = tableFiles(code, `${code}_10`, 64 * 1024);
      packages[code] = await buildTablePackage({ code, name: code, files });
    }
    for (const game of catalogue) {
      routes[`GET /api/v1/games/${game.id}`] = data({
        ...game,
        machineDetailsUrl: `https://machines.example/${game.code}`,
        screenshotUrls: game.code === "mm" ? shots : [],
        screenshotUrlsLarge: [],
      });
      routes[`GET /api/v1/games/${game.id}/latest-release`] = () =>
        data({ url: `${service.url}/files/${game.code}.vpxpack`, version: "1.2.0", tableAuthor: "Ada", dmd: null });
      if (packages[game.code]) routes[`GET /files/${game.code}.vpxpack`] = { bytes: packages[game.code] };
    }

    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      routes,
      profile,
    });
    gameServer = await startFakeGameServer({ port: settings.gameServerPort });
    gameServer.addUser({ username: "ada", customId: profile.uuid });
    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    await waitFor("the set-up page", async () => (await pathname(driver())) === "/setup", { timeoutMs: 30_000 });
    session = await restartAttached(
      app,
      {
        isFirstRun: false,
        hasCompletedAppTour: true,
        favoriteTables: ["mm"],
        apiKey: service.issueApiKey("e2e-host"),
        vpx_is_standalone: true,
        ...vpxFolderSettings(folder),
      },
      { device_id: "e2e-host" },
    );
    await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", { timeoutMs: 45_000 });
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await gameServer?.close();
    await browser?.remove();
  });

  const manifestCodes = async () =>
    (await pageState(driver(), "appState")).installationManifest.map((t) => t.code).sort();

  async function install(gameId, code) {
    // What the play panel's install button asks for: an install of the catalogue id.
    await inStore(driver(), "installSession", `store.start(${JSON.stringify(gameId)}); return null;`);
    await waitFor(`${code} installed`, async () => (await manifestCodes()).includes(code), { timeoutMs: 60_000 });
    await waitFor("the install to end", async () => inStore(driver(), "installSession", "return store.isSuccess;"), {
      timeoutMs: 30_000,
    });
    await inStore(driver(), "installSession", "store.close(); return null;");
  }

  it("shows the empty library, reached from the header", () =>
    explained(app, async () => {
      await click(driver(), '[data-nav="main-library"]');
      await waitFor("the library", async () => (await pathname(driver())) === "/main/library");
      assert.equal(await shown(driver(), "[data-library-empty] h1"), "Votre bibliothèque est vide");
      await pageShots(driver(), "library-1-empty");
    }));

  it("browses and filters the store", () =>
    explained(app, async () => {
      await click(driver(), '[data-nav="main-store"]');
      await waitFor("the store", async () => (await pathname(driver())) === "/main/store");
      await waitFor("the catalogue", async () => (await cardCodes(driver(), "[data-store-catalog] [data-table-card]")).length === 5, {
        timeoutMs: 20_000,
      });
      // The tournament table is featured, and has its own row.
      await waitFor("the tournament row", async () =>
        (await cardCodes(driver(), '[data-store-row="tournament"] [data-table-card]')).join() === "tz",
      { timeoutMs: 20_000 });
      assert.match(await shown(driver(), "[data-store-featured]"), /Winter Cup/);
      assert.deepEqual(await cardCodes(driver(), '[data-store-row="new"] [data-table-card]'), ["mm", "afm", "fh", "tz", "eb"]);
      await pageShots(driver(), "store-1-home");
      await driver().executeScript("document.querySelector('[data-store-row=\"tournament\"]').scrollIntoView()");
      await pageShots(driver(), "store-1-rows");

      const search = await driver().findElement({ css: "[data-store-search]" });
      await search.sendKeys("1997");
      await waitFor("the year search", async () =>
        (await cardCodes(driver(), "[data-store-catalog] [data-table-card]")).join() === "mm",
      );
      assert.equal((await driver().findElements({ css: "[data-store-featured]" })).length, 0);
      assert.equal(await shown(driver(), "[data-store-catalog] h2"), "Résultats");
      await click(driver(), "[data-store-reset]");

      await click(driver(), '[data-store-filter="brand"] option[value="Bally"]');
      await click(driver(), '[data-store-filter="sort"] option[value="year"]');
      await waitFor("Bally tables by year", async () =>
        (await cardCodes(driver(), "[data-store-catalog] [data-table-card]")).join() === "eb,tz,afm",
      );
      await click(driver(), '[data-store-filter="decade"] option[value="1990"]');
      await waitFor("the 1990s", async () =>
        (await cardCodes(driver(), "[data-store-catalog] [data-table-card]")).join() === "tz,afm",
      );
      assert.equal(await shown(driver(), "[data-store-catalog] header p"), "2 tables");
      await pageShots(driver(), "store-2-filtered");
      await click(driver(), "[data-store-reset]");
      await waitFor("the store home again", async () => (await driver().findElements({ css: "[data-store-featured]" })).length === 1);
    }));

  it("opens a table from its card, installs it and finds it in the library", () =>
    explained(app, async () => {
      await click(driver(), '[data-store-catalog] [data-table-card="mm"]');
      await waitFor("the table page", async () => (await pathname(driver())) === "/main/table/mm");
      await waitFor("the screenshots", async () => (await shown(driver(), '[data-link="screenshots"]')) === "Captures d’écran (2)", {
        timeoutMs: 20_000,
      });
      assert.equal(await shown(driver(), "[data-table-name]"), "Medieval Madness");
      assert.equal(await shown(driver(), "[data-summary]"), "A Williams classic from 1997.");
      assert.equal((await driver().findElements({ css: '[data-badge="installed"]' })).length, 0);
      await pageShots(driver(), "table-1-catalog");

      await click(driver(), '[data-screenshot-grid] button:nth-child(2)');
      const viewerImage = await waitFor("the viewer", async () => {
        const found = await driver().findElements({ css: "[data-viewer-image]" });
        return found.length > 0 ? found[0] : undefined;
      });
      assert.equal(await viewerImage.getAttribute("src"), shots[1]);
      assert.equal(await viewerImage.getAttribute("alt"), "Medieval Madness 2");
      await pageShots(driver(), "table-2-viewer");
      await click(driver(), '[data-screenshot-viewer] [data-action="close-modal"]');

      // From the keyboard: the viewer opens on its close button, Tab stays inside it, and
      // Escape gives the focus back to the thumbnail that opened it.
      await driver().executeScript("document.querySelector('[data-screenshot-grid] button:nth-child(2)').focus()");
      await press(driver(), Key.ENTER);
      await waitFor("the viewer's close button focused", async () => (await focusOf(driver())) === "dialog:close-modal");
      for (let i = 0; i < 8; i += 1) {
        await press(driver(), Key.TAB);
        assert.match(await focusOf(driver()), /^dialog:/, `Tab ${i + 1} left the viewer`);
      }
      await press(driver(), Key.ESCAPE);
      await waitFor("the viewer closed", async () => (await driver().findElements({ css: "[data-screenshot-viewer]" })).length === 0);
      assert.equal(
        await driver().executeScript("return document.activeElement === document.querySelector('[data-screenshot-grid] button:nth-child(2)')"),
        true,
      );

      await click(driver(), '[data-link="machine"]');
      await waitFor("the machine page in the browser", async () =>
        (await browser.opened()).includes("https://machines.example/mm"),
      );

      await install(13, "mm");
      await waitFor("the installed badge", async () => (await driver().findElements({ css: '[data-badge="installed"]' })).length === 1);
      await click(driver(), '[data-link="library"]');
      await waitFor("the library page of the table", async () => (await pathname(driver())) === "/main/library/mm");
      await waitFor("its row", async () =>
        (await driver().executeScript(
          "return document.querySelector('[data-library-row=\"mm\"]')?.getAttribute('aria-current') ?? null",
        )) === "true",
      );
      assert.match(await shown(driver(), '[data-card="info"]'), /1\.2\.0/);
      await pageShots(driver(), "library-2-table");
    }));

  it("lists, searches and moves through the library's tables", () =>
    explained(app, async () => {
      await install(12, "afm");
      await click(driver(), "[data-library-all]");
      await waitFor("the overview", async () => (await pathname(driver())) === "/main/library");
      await waitFor("both posters", async () =>
        (await cardCodes(driver(), "[data-library-overview] [data-table-card]")).join() === "mm,afm",
      );
      assert.equal(await shown(driver(), "[data-library-overview] header p"), "2 tables installées");
      await pageShots(driver(), "library-3-overview");
      assert.deepEqual(await auditState(driver(), "library overview", setLocale), []);

      // The favourite heads the list: Arrow Up on it wraps to the last row.
      assert.deepEqual(
        await driver().executeScript("return [...document.querySelectorAll('[data-library-row]')].map((r) => r.dataset.libraryRow)"),
        ["mm", "afm"],
      );
      await click(driver(), '[data-library-row="mm"]');
      await waitFor("mm selected", async () => (await pathname(driver())) === "/main/library/mm");
      const row = await driver().findElement({ css: '[data-library-row="mm"]' });
      await row.sendKeys(Key.ARROW_UP);
      await waitFor("the last row, wrapped", async () => (await pathname(driver())) === "/main/library/afm");
      assert.equal(
        await driver().executeScript("return document.activeElement?.dataset.libraryRow ?? null"),
        "afm",
      );
      await pageShots(driver(), "library-4-list");

      const search = await driver().findElement({ css: "[data-library-search]" });
      await search.sendKeys("attack");
      await waitFor("one row", async () =>
        (await driver().executeScript("return document.querySelectorAll('[data-library-row]').length")) === 1,
      );
      await search.sendKeys("zzz");
      assert.equal(await shown(driver(), "[data-library-list] p"), "Aucune table ne correspond à votre recherche.");
      await click(driver(), "[data-library-add]");
      await waitFor("the store", async () => (await pathname(driver())) === "/main/store");
    }));

  it("shows a tournament table and goes back to the page before", () =>
    explained(app, async () => {
      await click(driver(), '[data-store-catalog] [data-table-card="tz"]');
      await waitFor("the tournament table", async () => (await pathname(driver())) === "/main/table/tz");
      await waitFor("its tournament", async () => (await shown(driver(), "[data-featured]"))?.includes("Winter Cup"), {
        timeoutMs: 20_000,
      });
      assert.equal(await shown(driver(), '[data-registration="none"]'), "Pas encore inscrit — choisissez le mode Tournoi pour participer");
      await pageShots(driver(), "table-3-tournament");
      await click(driver(), '[data-action="back"]');
      await waitFor("the store", async () => (await pathname(driver())) === "/main/store");

    }));
});
