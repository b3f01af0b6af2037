// News bodies rendered from Markdown in the real window, against the fake web API: an
// ordinary body becomes HTML; a body whose parse takes minutes (a run of nested brackets)
// leaves the page answering and painting, and shows as plain text once the renderer's
// budget has passed; a list nested through lone CR line endings shows as plain text at
// once (the rest a piece a frame); the renderer still works for the next body; an ordinary
// body at the size limit renders while every core is kept busy; a slow body closed before it rendered leaves the next one its
// turn and is rendered anew when opened again.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, waitFor } from "../harness.mjs";
import {
  buildFrameworkPackage,
  click,
  fakeBrowser,
  layOutVpx,
  pathname,
  restartAttached,
  screenshots,
  startService,
  startWithBrowser,
  vpxFolderSettings,
} from "./boot-support.mjs";

const bracketBody = `${"[".repeat(65024)}x${"]".repeat(65024)}`;
const otherBracketBody = `${"[".repeat(65000)}y${"]".repeat(65000)}`;
// Ordinary news lines up to the size limit, with CR LF line endings.
const blocks = [
  "## La saison continue",
  "Trois **nouvelles tables** et quelques _corrections_ : lisez [les notes](https://news.example.org/notes).",
  "- Attack From Mars\n- Medieval Madness\n- Twilight Zone",
  "> Merci à chaque joueur qui a signalé un souci.",
];
let limitBody = "";
for (let i = 0; limitBody.length < 131_072; i++) limitBody += `${blocks[i % blocks.length]}\n\n`.replace(/\n/g, "\r\n");
limitBody = limitBody.slice(0, 131_072);
const loneCrBody = Array.from({ length: 350 }, (_, i) => `${" ".repeat(i * 2)}- niveau ${i}`).join("\r");

const news = (id, title, content, day) => ({
  id,
  title,
  description: title,
  content,
  publishedAt: `2026-12-${String(day).padStart(2, "0")}T09:00:00Z`,
  createdAt: `2026-12-${String(day).padStart(2, "0")}T09:00:00Z`,
});

describe("Markdown of the news in the real window", () => {
  let service;
  let gameServer;
  let browser;
  let app;
  let session;

  const driver = () => session?.driver ?? app.driver;
  const dialog = "[data-news-dialog] .markdown-content";

  const pictures = (name) => screenshots(driver(), name, ["fr", "en"]);

  const open = async (id) => {
    await click(driver(), `[data-feed-card="news:${id}"]`);
    await waitFor("the news dialog", async () => (await driver().findElements({ css: dialog })).length === 1);
  };

  const close = async () => {
    await click(driver(), '[data-news-dialog] [data-action="close-modal"]');
    await waitFor("the dialog closed", async () =>
      (await driver().findElements({ css: "[data-news-dialog]" })).length === 0,
    );
  };

  // Once the renderer has answered for the open body.
  const rendered = (timeoutMs = 30_000) =>
    waitFor(
      "the body rendered",
      () => driver().executeScript("const el = document.querySelector(arguments[0]); return el !== null && !el.hasAttribute('aria-busy');", dialog),
      { timeoutMs },
    );

  before(async () => {
    const settings = await readBuildSettings();
    const data = (body, status = 200) => ({ status, body: { data: body } });
    const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e01", username: "ada", initials: "AL", email: "ada@example.org" };
    const routes = {
      "GET /api/v1/games/with-release": data([]),
      "GET /api/v1/games/recent": data([]),
      "GET /api/v1/news/latest": data([
        news(1, "La coupe d’hiver est ouverte", "## Au programme\n\nTrois semaines de **tournois** : [le site](https://news.example.org/cup).\n\n- Attack From Mars\n- Medieval Madness", 14),
        news(2, "Des crochets sans fin", bracketBody, 13),
        news(3, "Une liste sans fin", loneCrBody, 12),
        news(4, "Après les autres", "Une *suite* ordinaire.", 11),
        news(5, "Un long bulletin", limitBody, 10),
        news(6, "D’autres crochets", otherBracketBody, 9),
        news(7, "Encore un", "Une *autre* suite.", 8),
      ]),
      "GET /api/v1/tournaments/active": data([]),
      "GET /api/v1/advent/current": data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] }),
    };
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      routes,
      profile,
    });
    gameServer = await startFakeGameServer({ port: settings.gameServerPort });
    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    const folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await waitFor("the set-up page", async () => (await pathname(driver())) === "/setup", { timeoutMs: 30_000 });
    session = await restartAttached(
      app,
      {
        isFirstRun: false,
        hasCompletedAppTour: true,
        apiKey: service.issueApiKey("e2e-host"),
        vpx_is_standalone: true,
        ...vpxFolderSettings(folder),
      },
      { device_id: "e2e-host" },
    );
    await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", { timeoutMs: 45_000 });
    await waitFor("the news in the feed", async () =>
      (await driver().findElements({ css: '[data-feed-card="news:4"]' })).length === 1,
      { timeoutMs: 30_000 },
    );
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    await gameServer?.close();
    await browser?.remove();
  });

  it("renders an ordinary body as HTML", () =>
    explained(app, async () => {
      await open(1);
      await rendered();
      const shown = await driver().executeScript(
        `const el = document.querySelector(arguments[0]);
         return { heading: el.querySelector('h2')?.textContent, strong: el.querySelector('strong')?.textContent,
                  items: el.querySelectorAll('li').length, link: el.querySelector('a')?.getAttribute('target'),
                  plain: el.querySelector('.markdown-plain') !== null };`,
        dialog,
      );
      assert.deepEqual(shown, { heading: "Au programme", strong: "tournois", items: 2, link: "_blank", plain: false });
      await pictures("markdown-1-rendered");
      await close();
    }));

  it("keeps the page answering while a body that takes minutes renders, then shows it as plain text", () =>
    explained(app, async () => {
      // Opened from the page itself: the page paints two frames, and its own clock runs,
      // while the renderer is still at work.
      const during = await driver().executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
         document.querySelector('[data-feed-card="news:2"]').click();
         (async () => {
           await frame();
           await frame();
           const el = document.querySelector(arguments[0]);
           done({ open: el !== null, busy: el?.getAttribute('aria-busy') ?? null,
                  plain: arguments[1].startsWith(el?.querySelector('.markdown-plain')?.textContent || '-') });
         })();`,
        dialog,
        bracketBody,
      );
      assert.deepEqual(during, { open: true, busy: "true", plain: true });
      await rendered();
      const shown = await driver().executeScript(
        `const el = document.querySelector(arguments[0]);
         return { plain: el.querySelector('.markdown-plain') !== null && el.textContent === arguments[1], links: el.querySelectorAll('a').length };`,
        dialog,
        bracketBody,
      );
      assert.deepEqual(shown, { plain: true, links: 0 });
      await pictures("markdown-2-slow-body-plain");
      await close();
    }));

  it("shows a list nested through lone CR line endings as plain text at once", () =>
    explained(app, async () => {
      const shown = await driver().executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         document.querySelector('[data-feed-card="news:3"]').click();
         requestAnimationFrame(() => {
           const el = document.querySelector(arguments[0]);
           done({ plain: el?.querySelector('.markdown-plain') !== null, lists: el?.querySelectorAll('ul').length ?? -1 });
         });`,
        dialog,
      );
      assert.deepEqual(shown, { plain: true, lists: 0 });
      await rendered();
      const all = await driver().executeScript(
        `const el = document.querySelector(arguments[0]);
         return { lists: el.querySelectorAll('ul').length, last: el.textContent.trimEnd().endsWith('- niveau 349') };`,
        dialog,
      );
      assert.deepEqual(all, { lists: 0, last: true });
      await close();
    }));

  it("renders the next body on a new worker once the slow one was ended", () =>
    explained(app, async () => {
      await open(4);
      await rendered();
      const html = await driver().executeScript("return document.querySelector(arguments[0]).innerHTML;", dialog);
      assert.equal(html, "<p>Une <em>suite</em> ordinaire.</p>");
      await close();
    }));

  it("renders an ordinary body at the size limit while every core is kept busy", () =>
    explained(app, async () => {
      const loops = os.cpus().map(() => spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
      try {
        await open(5);
        // Every core is taken: the worker's start, sample and render share them.
        await rendered(120_000);
        const shown = await driver().executeScript(
          `const el = document.querySelector(arguments[0]);
           return { plain: el.querySelector('.markdown-plain') !== null, headings: el.querySelectorAll('h2').length,
                    links: el.querySelectorAll('a[target="_blank"]').length };`,
          dialog,
        );
        assert.equal(shown.plain, false, JSON.stringify(shown));
        assert.ok(shown.headings > 100 && shown.links > 100, JSON.stringify(shown));
      } finally {
        for (const loop of loops) loop.kill("SIGKILL");
      }
      await pictures("markdown-3-limit-body-busy");
      await close();
    }));

  it("lets the next body past a slow one closed before it rendered, and renders that one anew when opened again", () =>
    explained(app, async () => {
      if ((await driver().findElements({ css: "[data-news-dialog]" })).length > 0) await close();
      await open(6);
      await close();
      await open(7);
      await rendered();
      const html = await driver().executeScript("return document.querySelector(arguments[0]).innerHTML;", dialog);
      assert.equal(html, "<p>Une <em>autre</em> suite.</p>");
      await close();
      // Dropped, not run out of time: opened again, it is being rendered.
      await open(6);
      assert.equal(await driver().executeScript("return document.querySelector(arguments[0]).getAttribute('aria-busy');", dialog), "true");
      await close();
    }));
});
