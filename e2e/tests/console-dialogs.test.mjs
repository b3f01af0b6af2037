// The console's dialogs, notifications and overlays in the real program, driven by an SDL
// virtual pad: an error notice and two queued confirmations answered with the pad while no
// native dialog opens; a match invitation and a friend request from the fake game server as
// console notifications; the install prompt of a friend's match table, installed from it
// before the join; an install with its progress, then the game it offers to play, under
// the launch overlay while console input is refused. Screenshots at 1920×1080, French and
// English.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startFakeGameServer } from "../fake-game-server.mjs";
import { explained, readBuildSettings, run, startApp, waitFor } from "../harness.mjs";
import { connectVirtualPads, recordGamepadEvents } from "../virtual-pad.mjs";
import {
  buildFrameworkPackage,
  pathname,
  screenshot,
  screenshots,
  setLocale,
  settledPaint,
  startService,
} from "./boot-support.mjs";
import { gradientPng } from "./png-support.mjs";
import { buildTablePackage, tableFiles } from "./table-packages.mjs";
import {
  consolePage,
  fillsScreen,
  releasedTaps,
  restartSignedIn,
  startWindowManager,
  stopConsoleRun,
  useFakeVpx,
  vpxFolder,
} from "./console-support.mjs";

const profile = { id: 7, uuid: "5d7a4c1e-0b8f-4f52-9a57-3f1c2b9d6e01", username: "ada", initials: "AL" };

describe("console dialogs, notifications and overlays", () => {
  let service;
  let game;
  let app;
  let session;
  let pads;
  let seen;
  let windowManager;
  let scratch;
  let folder;
  let me;
  // The second download of the table stops halfway until the test lets it go on.
  let afmHold = {};
  // The fake VPX opens its player window once this file exists.
  let playerWindowGate;
  const driver = () => session?.driver ?? app.driver;

  const onPage = consolePage(driver);
  const { inStore, atPath } = onPage;

  // What an earlier failure left queued does not stand in the next test's way.
  const clearDialogs = () => inStore("consoleDialogs", "store.clear(); return null;");

  // Once the transitions have ended and two frames were painted: what the player sees.
  const settle = () => settledPaint(driver());
  const settledScreenshot = async (name) => {
    await settle();
    await screenshot(driver(), name);
  };
  const settledScreenshots = async (name) => {
    await settle();
    await screenshots(driver(), name);
  };

  // A button pressed and released on the pad, once the page got the release.
  const tap = releasedTaps(() => pads, () => seen);

  const dialog = () =>
    driver().executeScript(
      `const section = document.querySelector('[data-console-dialog]');
       if (!section) return null;
       const active = document.activeElement;
       return {
         title: section.querySelector('[data-dialog-title]')?.textContent.trim() ?? null,
         content: section.querySelector('[data-dialog-content]')?.textContent.trim() ?? null,
         tone: section.dataset.tone,
         buttons: [...section.querySelectorAll('[data-dialog-answer]')].map((b) => b.textContent.trim()),
         focused: active && section.contains(active) ? active.textContent.trim() : null,
       };`,
    );

  async function dialogTitled(title) {
    let last = null;
    try {
      return await waitFor(`the console dialog "${title}"`, async () => {
        last = await dialog();
        return last?.title === title && last.focused !== null ? last : undefined;
      });
    } catch (error) {
      error.message += ` (last seen: ${JSON.stringify(last)})`;
      throw error;
    }
  }

  // Every window on screen, by name: a native dialog would be a second one.
  async function visibleWindows() {
    const found = await run("xdotool", ["search", "--onlyvisible", "--name", ".*"], { env: app.env });
    const names = [];
    for (const id of found.stdout.trim().split("\n").filter(Boolean)) {
      const name = await run("xdotool", ["getwindowname", id], { env: app.env });
      if (name.code === 0) names.push(name.stdout.trim());
    }
    return names.filter((name) => name !== "");
  }

  before(async () => {
    const settings = await readBuildSettings();
    scratch = await mkdtemp(path.join(os.tmpdir(), "tavrix-console-dialogs-"));
    const vpxConfig = path.join(scratch, "fake-vpx.json");
    // The player window waits for the test, which holds the starting overlay up until it has seen it.
    playerWindowGate = path.join(scratch, "vpx-window");
    await writeFile(vpxConfig, JSON.stringify({ record: path.join(scratch, "vpx.json"), window_after_file: playerWindowGate }));
    process.env.FAKE_VPX_CONFIG = vpxConfig;

    const files = tableFiles("afm", "afm_113b", 1024 * 1024);
    const bytes = await buildTablePackage({ code: "afm", name: "Attack From Mars", files });
    const art = (name) => `${settings.webApiHost}/art/${name}.png`;
    const data = (body) => ({ status: 200, body: { data: body } });
    const afm = {
      id: 12,
      code: "afm",
      name: "Attack From Mars",
      brand: { name: "Bally" },
      releaseYear: 1995,
      cover: art("afm-cover"),
      poster: null,
      hero: null,
      banner: null,
      logo: art("afm-logo"),
      description: "",
    };
    const tzBytes = await buildTablePackage({ code: "tz", name: "Twilight Zone", files: tableFiles("tz", "tz_94h", 512 * 1024) });
    const tz = { ...afm, id: 13, code: "tz", name: "Twilight Zone", brand: { name: "Midway" }, releaseYear: 1993, cover: null, logo: null };
    const picture = (width, height) => ({ bytes: gradientPng(width, height), headers: { "Content-Type": "image/png" } });
    service = await startService({
      framework: { version: 4, vpinmameVersion: "3.6.0", zentoloVersion: null, bytes: await buildFrameworkPackage("/dev/null") },
      profile: { ...profile, email: "ada@example.org" },
      routes: {
        "GET /api/v1/games/with-release": data([afm, tz]),
        "GET /api/v1/games/13": data(tz),
        "GET /api/v1/games/13/latest-release": () =>
          data({ url: `${service.url}/files/tz.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null }),
        "GET /files/tz.vpxpack": () => ({ bytes: tzBytes, chunkBytes: 64 * 1024, chunkDelayMs: 200 }),
        "GET /api/v1/games/12": data(afm),
        "GET /api/v1/games/12/latest-release": () =>
          data({ url: `${service.url}/files/afm.vpxpack`, version: "1.0.0", tableAuthor: "Ada", dmd: null }),
        // In pieces, slow enough for the progress to be seen.
        "GET /files/afm.vpxpack": () => ({ bytes, chunkBytes: 32 * 1024, chunkDelayMs: 600, ...afmHold }),
        "GET /api/v1/games/afm/solo-play-settings": data({ rom: "afm_113b", tableAuthor: "Ada", dmd: null, nvramPath: null }),
        "GET /api/v1/games/afm/latest-release/nvram": { status: 404, body: { error: { message: "no nvram" } } },
        "GET /api/v1/tournaments/active": data([]),
        "GET /art/afm-cover.png": picture(1200, 675),
        "GET /art/afm-logo.png": picture(480, 160),
      },
    });
    game = await startFakeGameServer({ port: settings.gameServerPort });
    me = game.addUser({ username: profile.username, customId: profile.uuid });

    app = await startApp();
    windowManager = startWindowManager(app);
    folder = await vpxFolder(app);
    session = await restartSignedIn(app, service, onPage, folder);
    await useFakeVpx(app, folder);

    pads = await connectVirtualPads(app);
    seen = await recordGamepadEvents(driver());
    await pads.attach("p1", "xbox");
    await seen.waitFor("the pad connected", (e) => e.kind === "connected");

    await inStore("consoleMode", "store.setActive(true); return null;");
    await atPath("/console/home");
    await fillsScreen(driver());
    // The intro holds console input back until it ends.
    await onPage.gone("[data-boot-intro]", "the intro to end");
  });

  after(async () => {
    await stopConsoleRun({ pads, session, app, windowManager, service, game });
    if (scratch) await rm(scratch, { recursive: true, force: true });
    delete process.env.FAKE_VPX_CONFIG;
  });

  const texts = {
    fr: { error: "Erreur", cancel: "Annuler", ok: "OK", confirm: "Confirmer", quit: "Quitter Tavrix" },
    en: { error: "Error", cancel: "Cancel", ok: "OK", confirm: "Confirm", quit: "Quit Tavrix" },
  };

  for (const locale of ["fr", "en"]) {
    it(`answers an error notice and two queued confirmations with the pad, without a native dialog (${locale})`, () =>
      explained(app, async () => {
        const words = texts[locale];
        await clearDialogs();
        await setLocale(driver(), locale);
        const windowsBefore = await visibleWindows();
        await driver().executeScript("window.__answers = [];");
        // A friend request to a player the game server does not know fails with an error notice.
        await inStore("nakamaState", "store.addFriendByUsername('personne').catch(() => undefined); return null;");
        const error = await dialogTitled(words.error);
        // The game server's own text, shown as it comes.
        assert.equal(error.content, "No valid ID or username was provided.");
        assert.equal(error.tone, "error");
        assert.deepEqual(error.buttons, [words.ok]);
        assert.equal(error.focused, words.ok);

        // Two confirmations asked at once wait behind it, first asked first.
        await inStore(
          "consoleDialogs",
          `const [quit, again] = [arguments[1], arguments[2]];
           store.confirm({ title: quit, confirmLabel: quit, danger: true }).then((v) => window.__answers.push(['quit', v]));
           store.confirm({ title: again, content: again + ' ?' }).then((v) => window.__answers.push(['again', v]));
           return null;`,
          words.quit,
          "2/2",
        );
        await settledScreenshot(`console-dialog-error-1920-${locale}`);
        const names = await visibleWindows();
        assert.deepEqual(names, windowsBefore, "no other window opened");

        await tap("South");
        const quit = await dialogTitled(words.quit);
        assert.deepEqual(quit.buttons, [words.cancel, words.quit]);
        assert.equal(quit.focused, words.cancel);
        assert.equal(quit.tone, "neutral");
        await tap("DPadRight");
        await waitFor("the confirm button focused", async () => (await dialog())?.focused === words.quit);
        await settledScreenshot(`console-dialog-confirm-1920-${locale}`);
        await tap("South");

        const again = await dialogTitled("2/2");
        assert.equal(again.content, "2/2 ?");
        assert.deepEqual(again.buttons, [words.cancel, words.confirm]);
        // Back answers the second one false.
        await tap("East");
        await waitFor("the dialogs answered", async () => (await dialog()) === null);
        assert.deepEqual(await driver().executeScript("return window.__answers"), [
          ["quit", true],
          ["again", false],
        ]);
        assert.deepEqual(await visibleWindows(), windowsBefore);
        assert.equal(await pathname(driver()), "/console/home");
      }));
  }

  it("answers an open confirmation false when console mode is left, and gives the toasts back to the desktop", () =>
    explained(app, async () => {
      await clearDialogs();
      await setLocale(driver(), "fr");
      await driver().executeScript("window.__answers = [];");
      await inStore(
        "consoleDialogs",
        "store.confirm({ title: 'Encore ?' }).then((v) => window.__answers.push(v)); return null;",
      );
      await dialogTitled("Encore ?");
      await inStore("consoleMode", "store.setActive(false); return null;");
      await atPath("/main/home");
      await waitFor("the confirmation answered", async () =>
        (await driver().executeScript("return window.__answers")).length === 1,
      );
      assert.deepEqual(await driver().executeScript("return window.__answers"), [false]);
      assert.equal(await dialog(), null);

      const rival = game.addUser({ username: "Rival-desktop" });
      game.pushNotification(me, {
        subject: "match invitation",
        code: 100,
        sender_id: rival,
        content: { match_id: game.createMatch(rival, { table_code: "afm" }).match_id, inviter_username: "Rival-desktop" },
      });
      await waitFor("the desktop toast", async () =>
        (await driver().executeScript(
          "return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent.replace(/[\u2066-\u2069]/g, ''))",
        )).some((text) => text.includes("Rival-desktop vous invite à un match")),
      { timeoutMs: 20_000 });
      assert.equal(await driver().executeScript("return document.querySelectorAll('[data-console-notifications]').length"), 0);

      await inStore("consoleMode", "store.setActive(true); return null;");
      await atPath("/console/home");
      // The intro holds console input back until it ends.
      await waitFor("the intro to end", async () =>
        !(await driver().executeScript("return document.querySelector('[data-boot-intro]') !== null")),
      { timeoutMs: 20_000 });
    }));

  const notices = {
    fr: { invite: "Rival vous invite à un match", join: "Rejoindre", request: (name) => `${name} veut être votre ami`, view: "Voir" },
    en: { invite: "Rival invites you to a match", join: "Join", request: (name) => `${name} wants to be your friend`, view: "View" },
  };

  for (const locale of ["fr", "en"]) {
  it(`shows a match invitation and a friend request as console notifications; Y runs the newest action (${locale})`, () =>
    explained(app, async () => {
      const words = notices[locale];
      await clearDialogs();
      await setLocale(driver(), locale);
      const stack = () =>
        driver().executeScript(
          `return [...document.querySelectorAll('[data-notification]')].map((n) => ({
             kind: n.dataset.kind,
             message: n.querySelector('[data-notification-message]').textContent.trim().replace(/[\u2066-\u2069]/g, ''),
             action: n.querySelector('[data-notification-action]')?.textContent.trim() ?? null,
           }));`,
        );
      const rival = game.addUser({ username: "Rival" });
      const { match_id: matchId } = game.createMatch(rival, { table_code: "afm", is_public: true });
      game.pushNotification(me, {
        subject: "match invitation",
        code: 100,
        sender_id: rival,
        content: { match_id: matchId, inviter_username: "Rival" },
      });
      const invite = await waitFor("the invitation", async () =>
        (await stack()).find((row) => row.message === words.invite),
      { timeoutMs: 20_000 });
      assert.deepEqual(invite, { kind: "info", message: words.invite, action: words.join });

      const friend = `carla-${locale}`;
      game.requestFriend(game.addUser({ username: friend }), me);
      const rows = await waitFor("the friend request", async () => {
        const shown = await stack();
        return shown[0]?.message === words.request(friend) ? shown : undefined;
      }, { timeoutMs: 20_000 });
      await settledScreenshot(`console-notifications-1920-${locale}`);
      // Only the newest one with an action shows its Y hint.
      assert.deepEqual(rows[0], { kind: "info", message: words.request(friend), action: words.view });
      assert.deepEqual(rows.slice(1).map((row) => row.action), rows.slice(1).map(() => null));
      assert.ok((await inStore("consoleNotifications", "return store.unread;")) >= 2);
      // Y runs the notification before the page's own Y: the hint bar says so.
      assert.equal(
        await driver().executeScript("return document.querySelector('[data-hint-bar] [data-hint=\"y\"]')?.textContent.trim() ?? null"),
        words.view,
      );

      await tap("North");
      await atPath("/console/friends?tab=requests");
      await waitFor("the request off the stack", async () =>
        !(await stack()).some((row) => row.message === words.request(friend)),
      );
      await driver().executeScript("history.back()");
      await atPath("/console/home");
    }));
  }

  it("offers the install of a friend's match table in a console prompt, installs from it and joins", () =>
    explained(app, async () => {
      await clearDialogs();
      await setLocale(driver(), "fr");
      const windowsBefore = await visibleWindows();
      const rival = game.addUser({ username: "Zed" });
      game.befriend(me, rival);
      const { match_id: matchId } = game.createMatch(rival, { table_code: "tz", is_public: true });
      game.setStatus(rival, JSON.stringify({ v: 1, s: "lobby", t: "tz", m: matchId }));
      await inStore("nakamaState", "return store.refreshFriends().then(() => null);");
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/friends')",
      );
      await atPath("/console/friends");
      const focusedFriend = () =>
        driver().executeScript("return document.activeElement?.closest('[data-friend]')?.dataset.friend ?? null");
      await waitFor("Zed's row focused", async () => (await focusedFriend()) === rival);
      await tap("South");

      const prompt = await dialogTitled("Table non installée");
      assert.deepEqual(
        await driver().executeScript(
          "return [...document.querySelectorAll('[data-dialog=\"console-install-prompt\"] [data-action]')].map((b) => b.textContent.trim())",
        ),
        ["Plus tard", "Installer"],
      );
      assert.equal(prompt.focused, "Plus tard");
      assert.equal(
        await driver().executeScript("return document.querySelector('[data-prompt-table]').textContent.trim()"),
        "Twilight Zone",
      );
      assert.deepEqual(await visibleWindows(), windowsBefore, "no native dialog");
      await tap("DPadRight");
      await waitFor("Install focused", async () => (await dialog())?.focused === "Installer");
      await settledScreenshots("console-install-prompt-1920");
      await waitFor("Install focused again", async () => (await dialog())?.focused === "Installer");
      await tap("South");

      await waitFor("the install dialog", () =>
        driver().executeScript("return document.querySelector('[data-dialog=\"console-install\"]') !== null"),
      );
      await atPath(`/console/match/${matchId}`, 90_000);
      assert.ok((await inStore("appState", "return store.installationManifest.map((t) => t.code);")).includes("tz"));
      assert.equal(await inStore("nakamaState", "return store.activeMatchId;"), matchId);
      // The finished install hands the player back to the match: its dialog closes itself,
      // offering no solo game.
      await waitFor("the install's dialog to close itself", async () => (await dialog()) === null, {
        timeoutMs: 30_000,
      });
      assert.equal(await driver().executeScript("return window.location.pathname"), `/console/match/${matchId}`);
      assert.deepEqual(await visibleWindows(), windowsBefore);

      await inStore("onlineMatch", "return store.leaveMatchAndReset().then(() => null);");
      game.setStatus(rival, null);
      await driver().executeScript(
        "document.getElementById('app').__vue_app__.config.globalProperties.$router.push('/console/home')",
      );
      await atPath("/console/home");
    }));

  it("shows the install in a dialog that Back cannot close until it ends, then the launch overlay over the game", () =>
    explained(app, async () => {
      await clearDialogs();
      await setLocale(driver(), "fr");
      let release;
      afmHold = { holdAfter: 512 * 1024, hold: new Promise((resolve) => (release = resolve)) };
      await inStore("installSession", "store.start('12'); return null;");
      const progress = await waitFor("the install's progress", async () => {
        const shown = await driver().executeScript(
          `const d = document.querySelector('[data-dialog="console-install"]');
           return d ? { title: d.querySelector('[data-dialog-title]').textContent.trim(),
                        state: d.querySelector('[data-install-state]').textContent.trim(),
                        percent: d.querySelector('[data-install-progress]')?.textContent.trim() ?? null,
                        busy: d.dataset.busy } : null;`,
        );
        return shown?.percent && /^([1-9]|[1-8]\d)%$/.test(shown.percent) ? shown : undefined;
      }, { timeoutMs: 60_000, intervalMs: 20 });
      assert.equal(progress.title, "Installation");
      assert.equal(progress.state, "Téléchargement de la table…");
      assert.equal(progress.busy, "true");
      await settledScreenshots("console-install-progress-1920");
      // Back and Start do nothing while it runs: the dialog blocks.
      await tap("East");
      await tap("Start");
      assert.equal(await inStore("installSession", "return store.open;"), true);
      assert.equal(await inStore("consoleShell", "return store.menuOpen;"), false);
      afmHold = {};
      release();

      const done = await waitFor("the installed table", async () => {
        const shown = await dialog();
        return shown?.focused ? shown : undefined;
      }, { timeoutMs: 90_000 });
      assert.equal(done.content, null);
      assert.equal(await driver().executeScript("return document.querySelector('[data-install-state]').textContent.trim()"), "La table est installée.");
      assert.deepEqual(
        await driver().executeScript("return [...document.querySelectorAll('[data-dialog=\"console-install\"] [data-action]')].map((b) => b.textContent.trim())"),
        ["Fermer", "Jouer maintenant"],
      );
      assert.equal(done.focused, "Fermer");
      await settledScreenshots("console-install-done-1920");

      await tap("DPadRight");
      await waitFor("Play now focused", async () => (await dialog())?.focused === "Jouer maintenant");
      await tap("South");
      const overlay = () =>
        driver().executeScript(
          `const o = document.querySelector('[data-console-launch]');
           return o ? { phase: o.dataset.phase, text: o.querySelector('[data-launch-text]').textContent.trim(),
                        cover: o.querySelector('[data-launch-cover]')?.style.backgroundImage ?? null,
                        logo: o.querySelector('[data-launch-logo]')?.getAttribute('src') ?? null } : null;`,
        );
      const starting = await waitFor("the starting overlay", async () => {
        const shown = await overlay();
        return shown?.phase === "starting" && shown.cover && shown.logo?.startsWith("tavrix-asset:") ? shown : undefined;
      }, { timeoutMs: 20_000 });
      assert.equal(starting.text, "Lancement de Attack From Mars…");
      assert.match(starting.cover, /tavrix-asset:/);
      await waitFor("the install dialog gone", async () => (await dialog()) === null);
      await settledScreenshots("console-launch-starting-1920");
      assert.equal((await overlay())?.phase, "starting", "the screenshots caught the starting phase");
      await writeFile(playerWindowGate, "");

      const playing = await waitFor("the game in play", async () => {
        const shown = await overlay();
        return shown?.phase === "in-play" ? shown : undefined;
      }, { timeoutMs: 60_000 });
      assert.equal(playing.text, "Bonne partie !");
      await settledScreenshots("console-launch-in-play-1920");
      // Console input is refused while the game runs: a pad button the game leaves alone
      // reaches the page and does nothing.
      const received = (await seen.events()).length;
      await pads.press("p1", "Mode");
      await pads.release("p1", "Mode");
      await waitFor("the Mode button at the page", async () =>
        (await seen.events()).slice(received).some((e) => e.kind === "button_released" && e.button === "Mode"),
      );
      assert.equal(await inStore("consoleShell", "return store.menuOpen;"), false);

      const vpx = JSON.parse(await readFile(path.join(scratch, "vpx.json"), "utf8"));
      assert.deepEqual(vpx.argv, ["-minimized", "-exit", "-play", "Tables/afm.vpx"]);
    }));
});
