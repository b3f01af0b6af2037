// The console interface checked with an accessibility rule set on each of its pages, its side
// menu and a confirmation, in French and English, under openbox at 1920 × 1080.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { explained, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads } from "../virtual-pad.mjs";
import { auditState } from "./axe-support.mjs";
import { setLocale } from "./boot-support.mjs";
import { atPath, bootSignedIn } from "./settings-support.mjs";
import { consolePage, fillsScreen, startOneTableService, startWindowManager, stopConsoleRun, tapPad } from "./console-support.mjs";

const data = (body) => ({ body: { data: body } });

describe("accessibility of the console", () => {
  let service;
  let app;
  let session;
  let pads;
  let windowManager;
  const driver = () => session?.driver ?? app.driver;
  const { present, shows, gone, settled, switchOn } = consolePage(driver);
  const found = [];
  const audit = async (name) => {
    await settled();
    found.push(...(await auditState(driver(), name, setLocale)));
  };
  const goTo = async (location) => {
    await driver().executeScript(
      "document.getElementById('app').__vue_app__.config.globalProperties.$router.push(arguments[0])",
      location,
    );
    await atPath(driver(), location);
  };

  before(async () => {
    // The table's own record carries its screenshots, as the table page reads it.
    ({ service } = await startOneTableService((table, media) => {
      const details = { ...table, screenshotUrls: [media("banner.png"), media("hero.png"), media("poster.png")] };
      const season = {
        publicId: "S1",
        name: "Saison d’hiver",
        status: "open",
        startsAt: "2026-12-01T00:00:00Z",
        endsAt: "2027-02-01T00:00:00Z",
      };
      return {
        "GET /api/v1/games/1": data(details),
        "GET /api/v1/seasons": data([season]),
        "GET /api/v1/seasons/current": data(season),
        "GET /api/v1/seasons/S1/standings": data({
          season,
          standings: [{ rank: 1, score: 3100, ownerId: "u-ada", username: "ada", avatarUrl: null }],
        }),
        "GET /api/v1/seasons/S1/tournaments": data([]),
        "GET /api/v1/tournaments/active": data([]),
        "GET /api/v1/advent/current": data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] }),
      };
    }));
    app = await startApp();
    windowManager = startWindowManager(app);
    ({ session } = await bootSignedIn(app, service, "[Player]\r\n"));
    pads = await connectVirtualPads(app);
    await pads.attach("p1", "xbox");
    await switchOn();
    await fillsScreen(driver());
  });

  after(() => stopConsoleRun({ pads, session, app, windowManager, service }));

  it("leaves no critical or serious violation, and no break in the landmarks and headings, on the console's pages, menu and dialogs", () =>
    explained(app, async () => {
      await audit("home");
      for (const location of [
        "/console/library",
        "/console/store",
        "/console/table/afm",
        "/console/competition",
        "/console/friends",
        "/console/profile",
        "/console/settings?tab=general",
        "/console/settings?tab=graphics",
        "/console/settings?tab=gamepad",
      ]) {
        await goTo(location);
        await waitFor(`the page at ${location}`, () => present('[data-route^="console-"]'), {
          timeoutMs: 20_000,
        });
        if (location === "/console/table/afm") {
          await waitFor("the screenshot tiles", async () => (await driver().findElements({ css: "[data-screenshot]" })).length === 3);
        }
        await audit(location);
      }
      await goTo("/console/home");
      await tapPad(pads, "Start");
      await shows("[data-side-menu]", "the side menu");
      await audit("side menu");
      await driver().executeScript("document.querySelector('[data-menu-entry=\"quit\"]').click()");
      await shows('[data-dialog="console-message"]', "the quit confirmation");
      await audit("quit confirmation");
      await tapPad(pads, "East");
      await gone('[data-dialog="console-message"]', "the confirmation to close");
      assert.deepEqual(found, []);
    }));
});
