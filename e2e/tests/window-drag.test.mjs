// Moving the frameless window by its top bar with a real pointer (XTest through xdotool, no
// window manager, so GTK moves the window itself): a quick click on the bar (press and release
// back to back, as a touchpad tap) leaves the window where it is; a press held while the pointer
// moves carries the window with it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { explained, pageAsync, run, waitFor } from "../harness.mjs";
import { startService, startWithoutBrowser, windowId } from "./boot-support.mjs";

const screen = { width: 1366, height: 768 };

async function xdotool(app, args) {
  const done = await run("xdotool", args, { env: app.env });
  assert.equal(done.code, 0, done.stderr);
  return done.stdout;
}

async function geometry(app, id) {
  const text = await xdotool(app, ["getwindowgeometry", "--shell", id]);
  const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, "m").exec(text)?.[1]);
  return { x: value("X"), y: value("Y") };
}

// A command answered on the program's main thread after every message the page sent before it:
// the drag request of the last press has been handled once this resolves.
const roundTrip = (driver) =>
  pageAsync(
    driver,
    `(done) => window.__TAVRIX__.invoke('plugin:window|is_visible', { label: 'main' }).then(
       () => done(true),
       (error) => done(String(error)),
     )`,
  );

describe("moving the window by its top bar", () => {
  let service;
  let app;

  before(async () => {
    service = await startService();
    app = await startWithoutBrowser({ screen: { size: `${screen.width}x${screen.height}` } });
  });

  after(async () => {
    await app?.stop();
    await service?.close();
  });

  it("does not move on a quick click, and follows a held press", () =>
    explained(app, async () => {
      const { driver } = app;
      await waitFor(
        "the wizard",
        async () => (await driver.findElements({ css: '[data-view="SetupView"]' })).length > 0,
        { timeoutMs: 30_000 },
      );
      const id = await windowId(app, "Tavrix");
      const bar = await driver.executeScript(
        `const box = document.querySelector('header[data-shell-drag-region]').getBoundingClientRect();
         window.__presses = 0;
         document.addEventListener('mousedown', () => { window.__presses += 1; }, true);
         return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
      );
      const start = await geometry(app, id);
      const presses = (count) =>
        waitFor(`press ${count} on the bar`, async () =>
          (await driver.executeScript("return window.__presses;")) >= count,
        );

      // Press and release back to back, then the pointer wanders off.
      await xdotool(app, ["mousemove", "--sync", String(start.x + bar.x), String(start.y + bar.y), "click", "1"]);
      await presses(1);
      await roundTrip(driver);
      for (const [dx, dy] of [[40, 30], [120, 80], [200, 140]]) {
        await xdotool(app, ["mousemove", "--sync", String(start.x + bar.x + dx), String(start.y + bar.y + dy)]);
        await roundTrip(driver);
      }
      await roundTrip(driver);
      assert.deepEqual(await geometry(app, id), start, "the window stays after a quick click");

      // A press held while the pointer moves carries the window; away from the first click, so
      // that the page does not take the two for a double click.
      const held = { x: start.x + bar.x - 200, y: start.y + bar.y };
      await xdotool(app, ["mousemove", "--sync", String(held.x), String(held.y), "mousedown", "1"]);
      await presses(2);
      await roundTrip(driver);
      for (const [dx, dy] of [[20, 10], [60, 30], [100, 50]]) {
        await xdotool(app, ["mousemove", "--sync", String(held.x + dx), String(held.y + dy)]);
      }
      const moved = await waitFor("the window to follow the held press", async () => {
        const now = await geometry(app, id);
        return now.x === start.x + 100 && now.y === start.y + 50 ? now : undefined;
      });
      await xdotool(app, ["mouseup", "1"]);
      await roundTrip(driver);
      await xdotool(app, ["mousemove", "--sync", String(held.x + 250), String(held.y + 140)]);
      await roundTrip(driver);
      assert.deepEqual(await geometry(app, id), moved, "the move ends with the release");
    }));
});
