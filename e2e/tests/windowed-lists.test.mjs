// Long lists in the real program against the fake web API and the fake game server: 10,000
// season standings, a catalogue of 1,200 tables, 300 friend requests and a tournament's
// leaderboard. Each draws only the rows in view; the keyboard reaches the far end of each,
// scrolling it in, and the row reached says its place in the whole list, to the page and over
// AT-SPI as a screen reader reads it. Screenshots at 1366×768 in both languages.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { pageNodes, readTree } from "../atspi.mjs";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, startApp, waitFor } from "../harness.mjs";
import { screenshot, setLocale, startService } from "./boot-support.mjs";
import { press } from "./focus-support.mjs";
import { fillGameServer, largeProfile, largeWorldRoutes, tableCode } from "./large-world.mjs";
import { bootSignedIn } from "./settings-support.mjs";

const players = 10_000;
const tables = 1_200;
const requests = 300;

describe("long lists", () => {
  let service;
  let server;
  let app;
  let session;
  const driver = () => session.driver;
  const script = (text, ...args) => driver().executeScript(text, ...args);

  before(async () => {
    const settings = await readBuildSettings();
    server = await startFakeGameServer({ port: settings.gameServerPort });
    fillGameServer(server, { requests, records: 8 });
    service = await startService({
      profile: largeProfile,
      routes: largeWorldRoutes({ tables, players, mediaBase: settings.webApiHost }).routes,
    });
    app = await startApp({ accessibility: true });
    ({ session } = await bootSignedIn(app, service, "[Player]\n"));
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await server?.close();
    await service?.close();
  });

  const goTo = async (routePath) => {
    await script(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0]);",
      routePath,
    );
  };
  // The focused element: its marks, its place attributes (its own or its list item's), and
  // whether it lies wholly in the window (to the pixel: a row may end a fraction below).
  const focused = () =>
    script(`const e = document.activeElement;
      const item = e?.closest('[data-windowed-index]');
      const box = e?.getBoundingClientRect();
      return e && item ? {
        row: e.dataset.standingRow ?? null,
        card: e.dataset.tableCard ?? null,
        name: e.getAttribute('aria-label') ?? e.textContent.replace(/\\s+/g, ' ').trim(),
        rowIndex: item.getAttribute('aria-rowindex'),
        posInSet: item.getAttribute('aria-posinset'),
        setSize: item.getAttribute('aria-setsize'),
        inView: box.top >= -1 && box.bottom <= window.innerHeight + 1,
      } : null;`);
  const count = (css) => script("return document.querySelectorAll(arguments[0]).length", css);
  const focus = (css) =>
    waitFor(`${css} focused`, () => script("const e = document.querySelector(arguments[0]); e?.focus(); return document.activeElement === e && e !== null;", css));
  // The focused node of the page as AT-SPI gives it.
  const focusedNode = async () => {
    const nodes = pageNodes(await readTree(app));
    return nodes.find((node) => node.states.includes("focused") && node.role !== "document web") ?? null;
  };
  const shots = async (name) => {
    for (const locale of ["en", "fr"]) {
      await setLocale(driver(), locale);
      await screenshot(driver(), `${name}-${locale}`);
    }
  };

  it("reaches the last of 10,000 season standings with End, read as the last row", () =>
    explained(app, async () => {
      await goTo("/main/competition");
      const table = "[data-standings-table]";
      await waitFor("the standings", async () => (await count(`${table} [data-standing-row="4"]`)) === 1, {
        timeoutMs: 30_000,
      });
      assert.equal(await script(`return document.querySelector('${table}').getAttribute('aria-rowcount')`), String(players - 3 + 1));
      const drawn = await count(`${table} tbody tr[data-windowed-index]`);
      assert.ok(drawn > 5 && drawn < 100, `${drawn} rows drawn`);

      await focus(`${table} [data-standing-row="4"]`);
      await press(driver(), Key.END);
      await waitFor("the last row focused and in view", async () => {
        const now = await focused();
        return now?.row === String(players) && now.inView;
      });
      const last = await focused();
      assert.equal(last.rowIndex, String(players - 3 + 1));
      assert.equal(last.inView, true);
      assert.match(last.name, /^#10000, joueur10000, 10$/);
      assert.ok((await count(`${table} tbody tr[data-windowed-index]`)) < 100);
      const node = await focusedNode();
      assert.equal(node?.role, "table row");
      assert.equal(node?.name, last.name);
      assert.equal(node?.attributes?.rowindex, String(players - 3 + 1));

      await press(driver(), Key.ARROW_UP, Key.ARROW_UP);
      await waitFor("two rows up", async () => (await focused())?.row === String(players - 2));
      await press(driver(), Key.PAGE_UP);
      await waitFor("a page up", async () => Number((await focused())?.row) < players - 5);
      assert.equal((await focused()).inView, true);
      await shots("lists-standings");
      await press(driver(), Key.HOME);
      await waitFor("the first row", async () => (await focused())?.row === "4");
    }));

  it("reaches the last of 1,200 catalogue cards with End, read as the 1,200th item", () =>
    explained(app, async () => {
      await goTo("/main/store");
      const grid = "[data-store-grid]";
      await waitFor("the catalogue", async () => (await count(`${grid} [data-table-card]`)) > 0, { timeoutMs: 30_000 });
      const drawn = await count(`${grid} [data-table-card]`);
      assert.ok(drawn < 120, `${drawn} cards drawn`);
      await focus(`${grid} [data-table-card="${tableCode(1)}"]`);
      await press(driver(), Key.END);
      await waitFor("the last card focused and in view", async () => {
        const now = await focused();
        return now?.card === tableCode(tables) && now.inView;
      });
      const last = await focused();
      assert.deepEqual([last.posInSet, last.setSize, last.inView], [String(tables), String(tables), true]);
      const node = await focusedNode();
      assert.equal(node?.role, "link");
      assert.match(node?.name ?? "", new RegExp(`Table ${tables}`));
      await press(driver(), Key.ARROW_LEFT, Key.ARROW_UP);
      await waitFor("a card up and left", async () => {
        const now = await focused();
        return now !== null && Number(now.posInSet) < tables - 1;
      });
      await shots("lists-catalogue");
    }));

  it("reaches the last of 300 friend requests, read as the 300th item", () =>
    explained(app, async () => {
      const list = '[data-group="requests"]';
      await waitFor("the requests", async () => (await count(`${list} [data-friend-row]`)) > 0, { timeoutMs: 30_000 });
      assert.equal(await script(`return document.querySelector('${list} [data-group-count]').textContent.trim()`), String(requests));
      assert.ok((await count(`${list} [data-friend-row]`)) < 60);
      await focus(`${list} li[data-windowed-index="0"]`);
      await press(driver(), Key.END);
      await waitFor("the last request focused and in view", async () => {
        const now = await focused();
        return now?.posInSet === String(requests) && now.inView;
      });
      const last = await focused();
      assert.deepEqual([last.setSize, last.inView], [String(requests), true]);
      assert.match(last.name, /^ami0300, /);
      const node = await focusedNode();
      assert.equal(node?.role, "list item");
      assert.deepEqual([node?.attributes?.posinset, node?.attributes?.setsize], [String(requests), String(requests)]);
      await shots("lists-friends");
    }));

  it("moves through a tournament's leaderboard by rows, each with its place", () =>
    explained(app, async () => {
      await goTo("/main/competition?tab=tournament");
      const board = '[data-tab-panel="tournament"] [data-leaderboard-table]';
      await waitFor("the leaderboard", async () => (await count(`${board} tbody tr[data-row="record"]`)) > 1, {
        timeoutMs: 30_000,
      });
      const rows = await count(`${board} tbody tr[data-windowed-index]`);
      await focus(`${board} tbody tr[data-windowed-index="0"]`);
      await press(driver(), Key.END);
      await waitFor("the last row focused", async () => (await focused())?.rowIndex === String(rows + 1));
      assert.equal(await script(`return document.querySelector('${board}').getAttribute('aria-rowcount')`), String(rows + 1));
      await press(driver(), Key.ARROW_UP);
      await waitFor("a row up", async () => (await focused())?.rowIndex === String(rows));
      await shots("lists-leaderboard");
    }));
});
