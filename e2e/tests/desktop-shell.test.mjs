// The main window in the real program against the fake web API and the fake game server:
// catalogue art behind the page, the friends sidebar with a friend coming online, the chat
// dock with a friend's message, hostile texts from both services shown inert, and a link
// that reaches the system browser. Screenshots at 1366×768 and 1920×1080 in both languages.
import assert from "node:assert/strict";
import { mkdir, readdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { Key } from "selenium-webdriver";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, waitFor } from "../harness.mjs";
import {
  attachAfterRestart,
  buildFrameworkPackage,
  click,
  fakeBrowser,
  layOutVpx,
  pathname,
  screenshots,
  seedAndRestart,
  startService,
  startWithBrowser,
} from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";

const hostile = {
  img: "<img src=x onerror=window.__pwned='img'>",
  script: "<script>window.__pwned='script'</script>",
  iframe: "<iframe src=\"https://evil.example/\"></iframe>",
  js: "[clic](javascript:window.__pwned='link')",
  data: "[data](data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==)",
};
const longName = "L".repeat(10_000);
// A right-to-left override, then a name long enough to push any box off the screen.
const reversing = "\u202Eabc";
const longInviter = `${reversing} ${"Inviteur".repeat(375)}`;
const longTitle = `${"Titre très long ".repeat(250)}fin`;
const profile = { id: 7, uuid: "0b7e4f5a-1c2d-4e3f-8a9b-0c1d2e3f4a5b", username: "ada" };

describe("desktop shell", () => {
  let service;
  let game;
  let browser;
  let app;
  let session;
  let ids;
  const png = gradientPng(320, 180);
  const driver = () => session?.driver ?? app.driver;

  before(async () => {
    const settings = await readBuildSettings();
    const mediaUrl = `${settings.webApiHost}/media/1/original/hero.png`;
    const data = (body) => ({ body: { data: body } });
    service = await startService({
      profile,
      framework: {
        version: 4,
        vpinmameVersion: "3.6.0",
        zentoloVersion: null,
        bytes: await buildFrameworkPackage("/dev/null"),
      },
      routes: {
        "GET /api/v1/games/with-release": data([
          {
            id: 1,
            code: "afm",
            name: "Attack from Mars",
            brand: { name: "Bally" },
            releaseYear: 1995,
            hero: mediaUrl,
            poster: null,
            banner: null,
            cover: null,
            logo: null,
            description: hostile.script,
          },
          { id: 2, code: "evil", name: hostile.img + hostile.iframe, hero: null, logo: null },
        ]),
        "GET /media/1/original/hero.png": { bytes: png, headers: { "Content-Type": "image/png" } },
        "GET /api/v1/seasons/current": data({ publicId: "S1", name: `Hiver ${hostile.script}` }),
        "GET /api/v1/seasons/S1/standings": data({
          season: { publicId: "S1", name: `Hiver ${hostile.script}` },
          standings: [{ rank: 4, score: 12345, ownerId: profile.uuid, username: "ada", avatarUrl: null }],
        }),
        "GET /api/v1/advent/current": data({ name: "Avent", isRunning: false, todayDayNumber: 0, days: [] }),
        "GET /api/v1/tournaments/active": data([]),
        "GET /api/v1/news/latest": data([
          {
            id: 9,
            title: longTitle,
            description: "D".repeat(4000),
            content: "Corps de la nouvelle.",
            publishedAt: "2026-12-10T09:00:00Z",
            createdAt: "2026-12-09T09:00:00Z",
          },
        ]),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    const player = game.addUser({ username: "ada", customId: profile.uuid });
    const friend = (username) => {
      const id = game.addUser({ username });
      game.befriend(player, id);
      return id;
    };
    ids = {
      player,
      bruno: friend("bruno"),
      carla: friend("carla"),
      img: friend(hostile.img),
      script: friend(hostile.script),
      long: friend(longName),
      reversing: friend(reversing),
    };
    game.setStatus(ids.carla, JSON.stringify({ v: 1, s: "solo", t: "evil" }));
    game.setStatus(ids.img, JSON.stringify({ v: 1, s: "idle" }));

    browser = await fakeBrowser();
    app = await startWithBrowser(browser);
    const folder = path.join(app.dirs.base, "vpx", "TavrixFramework");
    await layOutVpx(folder);
    await writeFile(path.join(folder, "version.txt"), "4");
    await waitFor("the set-up wizard", async () => (await pathname(app.driver)) === "/setup", {
      timeoutMs: 30_000,
    });
    await seedAndRestart(
      app.driver,
      {
        isFirstRun: false,
        // The tour's welcome dialog, which the home page asks for, is not what this file is about.
        hasCompletedAppTour: true,
        apiKey: service.issueApiKey("e2e-host"),
        vpx_is_standalone: true,
        vpx_base_dir: path.join(folder, "VPinballX64.exe"),
        vpx_tables_dir: path.join(folder, "Tables"),
        vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
        vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
      },
      { device_id: "e2e-host" },
    );
    await app.endSession().catch(() => undefined);
    session = await attachAfterRestart(app);
    await waitFor("the home page", async () => (await pathname(driver())) === "/main/home", {
      timeoutMs: 45_000,
    });
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await game?.close();
    await service?.close();
    await browser?.remove();
  });

  const rowStatus = (userId) =>
    driver().executeScript(
      `const row = document.querySelector('[data-friend-row="' + arguments[0] + '"]');
       return row ? { group: row.dataset.friendGroup, status: row.querySelector('[data-friend-status]').textContent.trim() } : null;`,
      userId,
    );

  it("shows the friends and a friend coming online", () =>
    explained(app, async () => {
      await waitFor("the player's card", async () =>
        (await driver().executeScript(
          "return document.querySelector('[data-own-name]')?.textContent.trim() ?? null",
        )) === "ada",
      );
      await waitFor("the friends list", async () => (await rowStatus(ids.carla))?.group === "playing", {
        timeoutMs: 30_000,
      });
      assert.deepEqual(await rowStatus(ids.carla), {
        group: "playing",
        status: "En solo · \u2068" + hostile.img + hostile.iframe + "\u2069",
      });
      // Offline friends start collapsed; opening the group shows bruno there.
      await click(driver(), '[data-group="offline"] button');
      assert.equal((await rowStatus(ids.bruno))?.group, "offline");

      game.setStatus(ids.bruno, JSON.stringify({ v: 1, s: "idle" }));
      await waitFor("bruno online", async () => (await rowStatus(ids.bruno))?.group === "online");
      assert.equal((await rowStatus(ids.bruno)).status, "En ligne");
      // A change of status is one event: the friend stays online with the new state.
      game.setStatus(ids.bruno, JSON.stringify({ v: 1, s: "away" }));
      await waitFor("bruno away", async () => (await rowStatus(ids.bruno))?.status === "Absent");
      assert.equal((await rowStatus(ids.bruno)).group, "online");
      game.setStatus(ids.bruno, null);
      await waitFor("bruno offline", async () => (await rowStatus(ids.bruno))?.group === "offline");
    }));

  it("shows the table's art behind the page from the media cache", () =>
    explained(app, async () => {
      // A page claims its table the way the views do.
      await driver().executeScript(
        `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
         pinia._s.get('shellBackdrop').claim('afm');`,
      );
      const src = await waitFor("the backdrop picture", async () => {
        // Blurred once into a small canvas; no filter left to repaint.
        const found = await driver().executeScript(
          `const canvas = document.querySelector('[data-backdrop-code="afm"] canvas[data-drawn]');
           const filtered = [...document.querySelectorAll('[data-shell-backdrop] *')]
             .some((element) => getComputedStyle(element).filter !== 'none');
           return canvas && canvas.width > 0 && canvas.height > 0 && !filtered ? canvas.dataset.drawn : null;`,
        );
        return found ?? undefined;
      }, { timeoutMs: 30_000 });
      assert.match(src, /^tavrix-asset:/);
      const media = path.join(app.dirs.data, app.settings.identifier, "media");
      const files = await readdir(media);
      const cached = files.filter((name) => name.startsWith("table-hero-afm-"));
      assert.equal(cached.length, 1);
      assert.ok(cached[0].endsWith(".png"));
      assert.equal(files.filter((name) => name.endsWith(".part")).length, 0);
      assert.equal((await stat(path.join(media, cached[0]))).size, png.length);
      const downloads = service.requests.filter((r) => r.path === "/media/1/original/hero.png");
      assert.equal(downloads.length, 1);
    }));

  // A friend's new lines wait as unread on the conversation's tab; the player opens it.
  async function openFromTab(friend) {
    await waitFor("the unread mark on the tab", async () =>
      (await driver().findElements({ css: `[data-chat-tab="${friend}"] [data-chat-unread]` })).length > 0,
      { timeoutMs: 20_000 },
    );
    assert.equal((await driver().findElements({ css: `[data-chat-panel="${friend}"]` })).length, 0);
    await click(driver(), `[data-chat-tab="${friend}"] button[aria-expanded="false"]`);
  }

  it("opens a friend's message in the chat dock as plain text", () =>
    explained(app, async () => {
      const channel = game.joinDmAs(ids.carla, ids.player);
      const text = [hostile.img, hostile.script, hostile.iframe, hostile.js, hostile.data].join(" ");
      game.postMessage(channel, ids.carla, { text });
      await openFromTab(ids.carla);
      const shown = await waitFor("the chat panel", async () =>
        (await driver().executeScript(
          `const panel = document.querySelector('[data-chat-panel="' + arguments[0] + '"]');
           const lines = panel ? [...panel.querySelectorAll('[data-chat-line]')] : [];
           return lines.length ? lines[lines.length - 1].textContent : null;`,
          ids.carla,
        )) ?? undefined,
      { timeoutMs: 20_000 });
      assert.ok(shown.includes(text), shown);

      const input = await driver().findElement({ css: "[data-chat-input]" });
      await input.sendKeys("salut carla");
      await input.sendKeys(Key.ENTER);
      await waitFor("the message at carla's", async () =>
        game.frames.some(
          (f) => f.dir === "in" && JSON.stringify(f.message.channel_message_send ?? "").includes("salut carla"),
        ),
      );
      // The server's echo shows as the player's own line.
      await waitFor("the own line", async () =>
        (await driver().executeScript(
          "return [...document.querySelectorAll('[data-chat-line]')].map((l) => l.textContent.replace(/\\s+/g, ' ').trim())",
        )).some((text) => text.endsWith("Moi: salut carla")),
      );
    }));

  it("keeps every open chat panel inside the main area and reachable in a 1280 px window", () =>
    explained(app, async () => {
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1280, height: 800 });
      await waitFor("the window at 1280 px", async () =>
        (await driver().executeScript("return window.innerWidth")) <= 1290,
      );
      for (const friend of [ids.bruno, ids.img, ids.script, ids.long]) {
        game.postMessage(game.joinDmAs(friend, ids.player), friend, { text: "on joue ?" });
      }
      for (const friend of [ids.bruno, ids.img, ids.script, ids.long]) await openFromTab(friend);
      const places = () =>
        driver().executeScript(
          `const sidebar = document.querySelector('[data-nakama-sidebar]').getBoundingClientRect();
           return [...document.querySelectorAll('[data-chat-panel]')].map((panel) => {
             const box = panel.getBoundingClientRect();
             const header = panel.querySelector('[data-chat-head]').getBoundingClientRect();
             const hit = document.elementFromPoint(header.left + 16, header.top + header.height / 2);
             return { id: panel.dataset.chatPanel, left: box.left, right: box.right,
                      areaRight: sidebar.left, reachable: panel.contains(hit) };
           });`,
        );
      const inside = (panel) => panel.left >= 0 && panel.right <= panel.areaRight && panel.reachable;
      // The page places its panels once it has seen the new size and the five panels.
      let last = [];
      await waitFor("five chat panels inside the main area", async () => {
        last = await places();
        return last.length === 5 && last.every(inside);
      }, { timeoutMs: 20_000 }).catch(() => assert.fail(JSON.stringify(last)));
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1366, height: 768 });
      await waitFor("the window at 1366×768", async () =>
        (await driver().executeScript("return window.innerWidth")) >= 1360,
      );
      const wide = await places();
      assert.ok(wide.every((panel) => panel.right <= panel.areaRight && panel.reachable), JSON.stringify(wide));
      await screenshots(driver(), "chat-panels-1366x768");
      // Fewer panels for the rest of the file.
      await driver().executeScript(
        `for (const button of document.querySelectorAll('[data-chat-panel] [data-action="close-panel"]')) button.click();`,
      );
    }));

  it("closes the dialog on Escape while the focus is outside it", () =>
    explained(app, async () => {
      await click(driver(), '[data-action="controls"]');
      await waitFor("the controls dialog", async () =>
        driver().executeScript("return document.querySelector('[data-dialog=\"controls-preview\"]') !== null"),
      );
      // The dialog takes the focus; the player may still put it outside, on the page behind.
      const focusInside = () =>
        driver().executeScript("return document.querySelector('[role=\"dialog\"]').contains(document.activeElement)");
      await waitFor("the focus in the dialog", focusInside);
      await driver().executeScript("document.activeElement.blur()");
      assert.equal(await focusInside(), false);
      await screenshots(driver(), "escape-dialog-open-1366x768");
      await driver().actions().sendKeys(Key.ESCAPE).perform();
      await waitFor("the dialog closed", async () =>
        driver().executeScript("return document.querySelector('[data-dialog=\"controls-preview\"]') === null"),
      );
      assert.equal(await pathname(driver()), "/main/home");
      await screenshots(driver(), "escape-dialog-closed-1366x768");
    }));

  it("shows hostile texts inert: no markup of theirs, no script of theirs", () =>
    explained(app, async () => {
      const report = await driver().executeScript(
        `const shell = document.querySelector('[data-desktop-shell]');
         const names = [...document.querySelectorAll('[data-friend-name]')].map((n) => n.textContent.trim());
         const sidebar = document.querySelector('[data-nakama-sidebar]');
         return {
           pwned: window.__pwned ?? null,
           frames: shell.querySelectorAll('iframe, script').length,
           foreignImages: [...shell.querySelectorAll('img')].filter((i) => !/^tavrix-asset:/.test(i.getAttribute('src') ?? '')).map((i) => i.getAttribute('src')),
           names,
           sidebarWidth: sidebar.getBoundingClientRect().width,
           chip: document.querySelector('[data-season-chip]')?.getAttribute('title') ?? null,
           points: document.querySelector('[data-season-points]')?.textContent.trim() ?? null,
           rank: document.querySelector('[data-season-rank]')?.textContent.trim() ?? null,
         };`,
      );
      assert.equal(report.pwned, null);
      assert.equal(report.frames, 0);
      assert.deepEqual(report.foreignImages, []);
      assert.ok(report.names.includes(hostile.img));
      assert.ok(report.names.includes(hostile.script));
      // A 10,000-character name is cut to the row, never widens the sidebar.
      assert.ok(report.names.includes(longName));
      assert.ok(Math.abs(report.sidebarWidth - 17 * 16) < 1, String(report.sidebarWidth));
      assert.equal(report.chip, `Hiver ${hostile.script} — voir le classement de la saison`);
      assert.equal(report.points, "12.345 pts");
      assert.equal(report.rank, "#4");
    }));

  // Where a box holds an outside text: its rectangle and that of its buttons, against the window.
  const boxes = (selector, buttons) =>
    driver().executeScript(
      `const box = document.querySelector(arguments[0]);
       if (!box) return null;
       const rect = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom }; };
       return { box: rect(box), buttons: [...box.querySelectorAll(arguments[1])].map(rect), width: innerWidth, height: innerHeight };`,
      selector,
      buttons,
    );
  const inWindow = (found) => {
    assert.ok(found, "the box is shown");
    for (const r of [found.box, ...found.buttons]) {
      assert.ok(r.left >= 0 && r.right <= found.width && r.top >= 0 && r.bottom <= found.height, JSON.stringify(found));
    }
  };

  it("keeps a long, reversing inviter inside the toast, its sentence the right way round", () =>
    explained(app, async () => {
      game.pushNotification(ids.player, {
        subject: "match invitation",
        code: 100,
        sender_id: ids.reversing,
        content: { match_id: game.createMatch(ids.reversing, { table_code: "afm", is_public: true }).match_id, inviter_username: longInviter },
      });
      const toast = '[data-sonner-toast][data-front="true"][data-mounted="true"][data-visible="true"]';
      await waitFor("the invitation", async () => (await driver().findElements({ css: `${toast} [data-button]` })).length === 1);
      // The toast slides in from below: read it once it stands still.
      let found = null;
      await waitFor("the toast at rest", async () => {
        const before = JSON.stringify(found);
        found = await boxes(toast, "[data-button]");
        return found !== null && JSON.stringify(found) === before;
      }, { timeoutMs: 20_000, intervalMs: 250 });
      inWindow(found);
      assert.equal(found.buttons.length, 1);
      assert.ok(found.box.right - found.box.left < 500, JSON.stringify(found.box));
      const title = await driver().executeScript(`return document.querySelector(arguments[0] + ' [data-title]').textContent`, toast);
      // The name sits in an isolate: its override cannot reach the words after it.
      assert.equal(title, `\u2068${longInviter}\u2069 vous invite à un match`);
      await screenshots(driver(), "desktop-shell-long-toast");
    }));

  it("shows a reversing name in the chat dock isolated from the line around it", () =>
    explained(app, async () => {
      const channel = game.joinDmAs(ids.reversing, ids.player);
      game.postMessage(channel, ids.reversing, { text: "\u202Ebonjour" });
      await openFromTab(ids.reversing);
      const line = await waitFor("the reversing friend's line", async () =>
        (await driver().executeScript(
          `const panel = document.querySelector('[data-chat-panel="' + arguments[0] + '"]');
           const line = panel?.querySelector('[data-chat-line]');
           if (!line) return null;
           const name = line.querySelector('[data-chat-name]');
           const text = line.querySelector('[data-chat-text]');
           return { name: name?.localName, nameText: name?.textContent, text: text?.localName,
                    nameIsolate: name ? getComputedStyle(name).unicodeBidi : null,
                    textIsolate: text ? getComputedStyle(text).unicodeBidi : null };`,
          ids.reversing,
        )) ?? undefined,
      { timeoutMs: 20_000 });
      assert.deepEqual(
        { name: line.name, nameText: line.nameText, text: line.text },
        { name: "bdi", nameText: reversing, text: "bdi" },
      );
      assert.equal(line.nameIsolate, "isolate");
      assert.equal(line.textIsolate, "isolate");
      await screenshots(driver(), "desktop-shell-reversing-chat");
    }));

  it("keeps the close button of a news item with a 4,000-character title on screen", () =>
    explained(app, async () => {
      await driver().executeScript(`document.querySelectorAll('[data-action="close-panel"]').forEach((b) => b.click())`);
      await click(driver(), '[data-feed-card="news:9"]');
      await waitFor("the news dialog", async () => (await driver().findElements({ css: "[data-news-dialog]" })).length === 1);
      inWindow(await boxes("[data-news-dialog] [data-modal-head]", '[data-action="close-modal"]'));
      await screenshots(driver(), "desktop-shell-long-news");
      await click(driver(), '[data-news-dialog] [data-action="close-modal"]');
      await waitFor("the dialog closed", async () => (await driver().findElements({ css: "[data-news-dialog]" })).length === 0);
    }));

  it("opens the help link in the system browser", () =>
    explained(app, async () => {
      const settings = await readBuildSettings();
      await click(driver(), '[data-action="help"]');
      await waitFor("the help site in the browser", async () =>
        (await browser.opened()).includes(settings.helpSiteUrl),
      );
      assert.equal(await pathname(driver()), "/main/home");
      // The browser opened: no address to copy comes up.
      assert.equal(
        await driver().executeScript(
          "return document.querySelector('[data-part=\"unopened-address-dialog\"]') === null",
        ),
        true,
      );
    }));

  it("looks finished at 1366×768 and 1920×1080", () =>
    explained(app, async () => {
      await driver().executeScript(
        `document.querySelectorAll('[data-chat-line]').length; return null;`,
      );
      await screenshots(driver(), "desktop-shell-1366x768");
      await driver().manage().window().setRect({ x: 0, y: 0, width: 1920, height: 1080 });
      await waitFor("the window at 1920×1080", async () =>
        (await driver().executeScript("return window.innerWidth")) >= 1900,
      );
      await screenshots(driver(), "desktop-shell-1920x1080");
    }));
});
