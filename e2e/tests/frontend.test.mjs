// The page's start in the real program: window "main" shown once mounted, the first
// route, app.json opened with its defaults, and a table link from a later start of the
// program opening that table's page.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { By, until } from "selenium-webdriver";
import {
  explained,
  limits,
  pageAsync,
  pageStarted,
  run,
  startApp,
  waitFor,
} from "../harness.mjs";

describe("front end start and deep links", () => {
  let app;

  const pathname = () =>
    app.driver.executeScript("return window.location.pathname");

  // The stores of the running page, through the Vue application on the #app element.
  const appState = (script, ...args) =>
    app.driver.executeScript(
      `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
       const state = pinia.state.value.appState;
       return (${script})(state, ...arguments);`,
      ...args,
    );

  before(async () => {
    app = await startApp();
    await explained(app, () =>
      app.driver.wait(
        pageStarted(),
        limits.pageLoadMs,
        'the page to start',
      ),
    );
  });

  after(async () => {
    await app?.stop();
  });

  it('shows window "main" as the page starts, well before the watchdog', () =>
    explained(app, async () => {
      await app.driver.wait(
        until.elementLocated(By.css('#app [data-view="BootView"]')),
        limits.pageLoadMs,
      );
      const visible = await waitFor(
        'window "main" to be shown',
        async () => {
          const outcome = await pageAsync(
            app.driver,
            `(done) => window.__TAVRIX__.invoke('plugin:window|is_visible', { label: 'main' })
               .then((value) => done(value), (reason) => done(String(reason)))`,
          );
          return outcome === true ? true : undefined;
        },
      );
      assert.equal(visible, true);
      const log = await readFile(app.logFile(), "utf8");
      assert.doesNotMatch(log, /still hidden after 5 s/);
    }));

  it("starts on the first route with the entry document set up", () =>
    explained(app, async () => {
      assert.equal(await pathname(), "/");
      assert.equal(
        await app.driver.executeScript("return document.documentElement.lang"),
        "fr",
      );
      assert.equal(
        await app.driver.executeScript(
          "return document.documentElement.classList.contains('dark') && document.body.classList.contains('dark')",
        ),
        true,
      );
      const policy = await app.driver.executeScript(
        "return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]')?.content ?? ''",
      );
      assert.match(policy, /script-src 'self'/);
      assert.match(policy, /connect-src 'self' /);
      // The window's first show is a small module of its own, run ahead of the start chunk.
      const modules = await app.driver.executeScript(
        "return [...document.querySelectorAll('script[type=module]')].map((script) => new URL(script.src).pathname)",
      );
      assert.equal(modules.length, 2, modules.join(", "));
      assert.match(modules[0], /^\/assets\/first-show-[\w-]+\.js$/);
      assert.match(modules[1], /^\/assets\/index-[\w-]+\.js$/);
      const log = await waitFor("the page start lines in the log", async () => {
        const text = await readFile(app.logFile(), "utf8");
        return text.includes("[app] App mounted") ? text : undefined;
      });
      assert.match(log, /\[app\] Tavrix Desktop v3\.0\.2/);
    }));

  it("opens app.json with its defaults", () =>
    explained(app, async () => {
      // The page asks for the key; the store plug-in answers from the defaults it was given.
      const outcome = await pageAsync(
        app.driver,
        `(done) => window.__TAVRIX__.invoke('plugin:store|get_store', { path: 'app.json' })
           .then((rid) => window.__TAVRIX__.invoke('plugin:store|get', { rid, key: 'cabinet_layout' }))
           .then((value) => done(value), (reason) => done({ rejected: String(reason) }))`,
      );
      assert.deepEqual(outcome, [
        {
          hud: { x: 1, y: 0, display: null },
          dmd: { x: 0, y: 0, display: null },
        },
        true,
      ]);
    }));

  it("brings the page to the table of a link passed by a second copy, once booted and signed in", () =>
    explained(app, async () => {
      const listening = await pageAsync(
        app.driver,
        `(done) => {
           window.__e2eLinks = [];
           window.__TAVRIX__.listen('deep-link://new-url', (m) => window.__e2eLinks.push(m.payload))
             .then(() => done(true), (reason) => done(String(reason)));
         }`,
      );
      assert.equal(listening, true);
      const second = await run(
        app.program,
        ["tavrix://table/E2E-TABLE?action=install"],
        {
          env: app.env,
          timeout: 15_000,
        },
      );
      assert.equal(second.code, 0, `second copy: ${second.stderr}`);
      await waitFor("the page to receive the link", async () =>
        (await app.driver.executeScript("return window.__e2eLinks.length")) > 0
          ? true
          : undefined,
      );
      // Before boot and sign-in the link waits; marking both (the boot sequence's work) opens it.
      assert.equal(await pathname(), "/");
      await appState((state) => {
        state.isBooted = true;
        state.userProfile = { id: 1, uuid: "e2e", username: "e2e" };
        return true;
      });
      await waitFor(
        "the table page",
        async () => (await pathname()) === "/main/table/E2E-TABLE",
      );
      assert.equal(
        await app.driver.executeScript("return window.location.search"),
        "?intent=install",
      );
      await app.driver.wait(
        until.elementLocated(By.css('#app [data-view="MainTableView"]')),
        limits.pageLoadMs,
      );
      assert.equal(await appState((state) => state.activeMenu), "main-store");
    }));

  it("opens a later link at once now that the page is ready", () =>
    explained(app, async () => {
      const second = await run(app.program, ["tavrix://table/SECOND"], {
        env: app.env,
        timeout: 15_000,
      });
      assert.equal(second.code, 0, `second copy: ${second.stderr}`);
      await waitFor(
        "the second table page",
        async () => (await pathname()) === "/main/table/SECOND",
      );
    }));
});
