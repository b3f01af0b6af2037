// The settings in the real program: a key captured in the keyboard dialog lands in
// VPinballX.ini with every other byte kept and the native key table reloaded once; a graphics
// preset applied and saved; a screenshot of every tab; and the reset of the set-up, which
// restarts into the wizard.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { explained, ownGroup, run, startApp, waitFor } from "../harness.mjs";
import {
  acceptQuestion,
  attachAfterRestart,
  click,
  confirmMessage,
  readJson,
  screenshots,
  sessionEnds,
  startService,
  textOf,
  windowId,
} from "./boot-support.mjs";
import { nameOf, spoken } from "./focus-support.mjs";
import { atPath, bootSignedIn, settingsTab } from "./settings-support.mjs";

// CRLF, a BOM, comments, spacing around "=" and a value holding ";": what VPX's own file and
// a user's edits leave.
const handWritten = [
  "\uFEFF; VPinballX settings",
  "[Standalone]",
  "; kept as it is",
  "PinMAMEPath = C:\\PinMAME ; not a comment",
  "",
  "[Player]",
  "; flippers",
  "LFlipKey = 42",
  "RFlipKey=54",
  "PlungerKey=28",
  "BallImage=C:\\Tables\\ball;1.png",
  "AAFactor=1.300000",
  "",
  "[Editor]",
  "WindowTop=10",
  "",
].join("\r\n");

// The program's opens of VPinballX.ini, as strace sees them (its report goes to stderr).
function traceIniOpens(pid) {
  const child = spawn("strace", ["-f", "-qq", "-e", "trace=openat", "-p", String(pid)], {
    stdio: ["ignore", "ignore", "pipe"],
    detached: true,
  });
  const disown = ownGroup(child);
  let text = "";
  child.stderr.on("data", (chunk) => {
    text += chunk.toString();
  });
  return {
    opens: () => text.split("\n").filter((line) => line.includes("VPinballX/VPinballX.ini")),
    stop: () => {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // Already gone.
      }
      disown();
    },
  };
}

// The lines of a file with their line ends, so that a comparison is byte for byte.
const linesOf = (text) => text.split(/(?<=\n)/);

// The lines of [Player]: from its header to the next section.
const sectionOf = (lines) => {
  const start = lines.findIndex((line) => line.trim() === "[Player]");
  const end = lines.findIndex((line, i) => i > start && line.trim().startsWith("["));
  return [start, end < 0 ? lines.length : end];
};

describe("settings", () => {
  let service;
  let app;
  let session;
  let iniFile;

  const driver = () => session?.driver ?? app.driver;
  const atPathNow = (wanted) => atPath(driver(), wanted);

  let systemRoot;

  before(async () => {
    service = await startService();
    // The reset unregisters VPinMAME's DLLs through cmd.exe in the system folder.
    systemRoot = await mkdtemp(path.join(os.tmpdir(), "tavrix-e2e-windows-"));
    await mkdir(path.join(systemRoot, "System32"), { recursive: true });
    const cmd = path.join(systemRoot, "System32", "cmd.exe");
    await writeFile(cmd, `#!/bin/sh\nprintf '%s\\n' "$*" >> '${systemRoot}/cmd-calls.txt'\n`);
    await chmod(cmd, 0o755);
    const savedRoot = process.env.SystemRoot;
    process.env.SystemRoot = systemRoot;
    try {
      app = await startApp();
    } finally {
      if (savedRoot === undefined) delete process.env.SystemRoot;
      else process.env.SystemRoot = savedRoot;
    }
    ({ session, iniFile } = await bootSignedIn(app, service, handWritten));
  });

  after(async () => {
    await session?.stop();
    await app?.stop();
    await service?.close();
    if (systemRoot) await rm(systemRoot, { recursive: true, force: true });
  });

  it("saves a captured key into VPinballX.ini and reloads the native keys once", () =>
    explained(app, async () => {
      await settingsTab(driver(), "controls");
      await click(driver(), '[data-action="configure-keyboard"]');
      const dialog = '[data-part="keyboard-mapping"]';
      await waitFor(
        "the keys read",
        async () =>
          (
            await driver().findElements({
              css: `${dialog}:not([aria-busy="true"])`,
            })
          ).length > 0,
      );
      assert.equal(
        await textOf(driver(), `${dialog} [data-capture="LFlipKey"]`),
        "Maj gauche",
      );
      assert.equal(
        await textOf(driver(), `${dialog} [data-capture="RFlipKey"]`),
        "Maj droite",
      );
      assert.equal(
        await textOf(driver(), `${dialog} [data-capture="LMagnaSave"]`),
        "Non assigné",
      );
      // Each key button names its action before its key; the prompt is spoken at once.
      const rowLabel = await textOf(driver(), `${dialog} [data-key-row="LFlipKey"] > span`);
      assert.equal(
        await nameOf(driver(), `${dialog} [data-capture="LFlipKey"]`),
        `${rowLabel}, Maj gauche`,
      );
      await click(driver(), `${dialog} [data-capture="LMagnaSave"]`);
      const prompt = await waitFor(
        "the capture prompt",
        async () => (await textOf(driver(), '[data-part="key-capture"] > span')) || undefined,
      );
      await waitFor("the prompt spoken", async () =>
        (await spoken(driver(), "assertive")).includes(prompt),
      );
      await driver().actions().sendKeys("q").perform();
      await waitFor("the capture over", async () =>
        (await driver().findElements({ css: '[data-part="key-capture"]' })).length === 0,
      );

      const press = async (action, key, label) => {
        await click(driver(), `${dialog} [data-capture="${action}"]`);
        await waitFor(
          "the capture prompt",
          async () =>
            (await driver().findElements({ css: '[data-part="key-capture"]' }))
              .length > 0,
        );
        await driver().actions().sendKeys(key).perform();
        await waitFor(
          `${action} on ${label}`,
          async () =>
            (await textOf(driver(), `${dialog} [data-capture="${action}"]`)) ===
            label,
        );
      };
      // French labels: the key the user sees on an AZERTY keyboard.
      await press("LFlipKey", "a", "Q");
      await press("LMagnaSave", "q", "A");
      await screenshots(driver(), "settings-keyboard-dialog");

      const trace = traceIniOpens(app.programPid);
      try {
        // strace is attached once it sees the program read the file.
        await waitFor(
          "strace to attach",
          async () => {
            await driver().executeAsyncScript(
              "const done = arguments[arguments.length - 1]; window.__TAVRIX__.invoke('read_vpx_config_ini').then(() => done(1), () => done(0));",
            );
            return trace.opens().length > 0;
          },
          { timeoutMs: 20_000, intervalMs: 250 },
        );
        const before = trace.opens().length;
        // The program set its joystick keys when it started: the file as it is now.
        const current = await readFile(iniFile, "utf8");
        await click(driver(), `${dialog} [data-action="save-keys"]`);
        await confirmMessage(app, "Succès");
        await waitFor(
          "the dialog to close",
          async () =>
            (await driver().findElements({ css: dialog })).length === 0,
        );
        // LFlipKey in place; LMagnaSave after the last key line of [Player].
        const lines = linesOf(current);
        const [start, end] = sectionOf(lines);
        const last = lines.findLastIndex((line, i) => i > start && i < end && line.includes("="));
        const eol = lines[last].endsWith("\r\n") ? "\r\n" : "\n";
        lines.splice(last + 1, 0, `LMagnaSave=16${eol}`);
        const expected = lines.join("").replace(/^LFlipKey = 42(\r?\n)/m, "LFlipKey = 30$1");
        assert.equal(await readFile(iniFile, "utf8"), expected);
        // The page reads the file, writes it, then the native side reads it once to reload.
        const opens = trace.opens().slice(before);
        const writes = opens.filter((line) => /O_WRONLY|O_RDWR/.test(line));
        assert.equal(writes.length, 1, opens.join("\n"));
        const afterWrite = opens.slice(opens.indexOf(writes[0]) + 1);
        assert.equal(
          afterWrite.filter((line) => line.includes("O_RDONLY")).length,
          1,
          opens.join("\n"),
        );
      } finally {
        trace.stop();
      }
    }));

  it("keeps the edits on Enter at the unsaved-changes question, and shows and asks about a shared key", () =>
    explained(app, async () => {
      await settingsTab(driver(), "controls");
      await click(driver(), '[data-action="configure-keyboard"]');
      const dialog = '[data-part="keyboard-mapping"]';
      await waitFor("the keys read", async () =>
        (await driver().findElements({ css: `${dialog}:not([aria-busy="true"])` })).length > 0,
      );
      const press = async (action, key, label) => {
        await click(driver(), `${dialog} [data-capture="${action}"]`);
        await waitFor("the capture prompt", async () =>
          (await driver().findElements({ css: '[data-part="key-capture"]' })).length > 0,
        );
        await driver().actions().sendKeys(key).perform();
        await waitFor(`${action} on ${label}`, async () =>
          (await textOf(driver(), `${dialog} [data-capture="${action}"]`)) === label,
        );
      };
      const open = async () => (await driver().findElements({ css: dialog })).length > 0;
      const iniBefore = await readFile(iniFile, "utf8");

      // Start and Coin on one key: both rows say so.
      await press("StartGameKey", "w", "Z");
      await press("AddCreditKey", "w", "Z");
      assert.equal(await textOf(driver(), '[data-shared-key="StartGameKey"]'), "Même touche que : Insérer une pièce");
      assert.equal(await textOf(driver(), '[data-shared-key="AddCreditKey"]'), "Même touche que : Démarrer la partie");
      await screenshots(driver(), "settings-keyboard-shared-key");

      // Saving asks first; Enter keeps the dialog and the file as they were.
      await click(driver(), `${dialog} [data-action="save-keys"]`);
      await confirmMessage(app, "Touches en double");
      await waitFor("the question to close", async () =>
        (await run("xdotool", ["search", "--onlyvisible", "--name", "^Touches en double$"], { env: app.env })).code !== 0,
      );
      assert.equal(await open(), true);
      assert.equal(await readFile(iniFile, "utf8"), iniBefore);

      // Escape with edits asks; Enter keeps editing.
      await driver().actions().sendKeys("\uE00C").perform();
      await confirmMessage(app, "Modifications non enregistrées");
      await waitFor("the unsaved-changes question to close", async () =>
        (await run("xdotool", ["search", "--onlyvisible", "--name", "^Modifications non enregistrées$"], { env: app.env })).code !== 0,
      );
      assert.equal(await open(), true);
      assert.equal(await textOf(driver(), `${dialog} [data-capture="AddCreditKey"]`), "Z");

      // Saving anyway writes both keys.
      await click(driver(), `${dialog} [data-action="save-keys"]`);
      await acceptQuestion(app, "Touches en double");
      await confirmMessage(app, "Succès");
      await waitFor("the dialog to close", async () => !(await open()));
      const saved = await readFile(iniFile, "utf8");
      assert.match(saved, /^StartGameKey ?= ?17\r?$/m);
      assert.match(saved, /^AddCreditKey ?= ?17\r?$/m);
    }));

  it("applies a graphics preset and saves it", () =>
    explained(app, async () => {
      const original = await readFile(iniFile, "utf8");
      await settingsTab(driver(), "graphics");
      const panel = '[data-part="graphics-settings"]';
      await waitFor(
        "the graphics read",
        async () =>
          (
            await driver().findElements({
              css: `${panel}:not([aria-busy="true"])`,
            })
          ).length > 0,
      );
      await driver()
        .findElement({
          css: `${panel} [data-field="preset"] option[value="patate"]`,
        })
        .click();
      await click(driver(), `${panel} [data-action="apply-preset"]`);
      await waitFor(
        "the preset shown",
        async () =>
          (
            await driver().findElements({
              css: '[data-part="active-preset"][data-preset="patate"]',
            })
          ).length > 0,
      );
      await screenshots(driver(), "settings-graphics-patate");
      await click(driver(), `${panel} [data-action="save-graphics"]`);
      await confirmMessage(app, "Succès");
      const saved = await waitFor("the ini written", async () => {
        const text = await readFile(iniFile, "utf8");
        return text !== original ? text : undefined;
      });
      const savedLines = linesOf(saved);
      const [from, to] = sectionOf(savedLines);
      const player = Object.fromEntries(
        savedLines
          .slice(from + 1, to)
          .filter((line) => line.includes("=") && !line.startsWith(";"))
          .map((line) => line.split("=").map((part) => part.trim())),
      );
      assert.deepEqual(
        {
          SyncMode: player.SyncMode,
          MaxFramerate: player.MaxFramerate,
          AAFactor: player.AAFactor,
          USEAA: player.USEAA,
          MSAASamples: player.MSAASamples,
          DisableAO: player.DisableAO,
          ForceBloomOff: player.ForceBloomOff,
          MaxTexDimension: player.MaxTexDimension,
          BallImage: player.BallImage,
        },
        {
          SyncMode: "0",
          MaxFramerate: "60",
          AAFactor: "0.75",
          USEAA: "0",
          MSAASamples: "1",
          DisableAO: "1",
          ForceBloomOff: "1",
          MaxTexDimension: "1024",
          BallImage: "",
        },
        saved,
      );
      // Every line but [Player]'s keys is as it was, in its place.
      const outside = (text) => {
        const lines = linesOf(text);
        const [start, end] = sectionOf(lines);
        const player = lines.slice(start + 1, end).filter((line) => !line.includes("="));
        return [...lines.slice(0, start + 1), ...player, ...lines.slice(end)];
      };
      assert.deepEqual(outside(saved), outside(original));
      assert.match(saved, /\nLFlipKey = 30\r?\n/);
    }));

  it("shows every tab in French and in English", () =>
    explained(app, async () => {
      for (const tab of [
        "general",
        "account",
        "graphics",
        "controls",
        "framework",
        "about",
        "debug",
      ]) {
        await settingsTab(driver(), tab);
        // Each panel reads what it shows first.
        await waitFor(
          `the ${tab} panel settled`,
          async () =>
            (await driver().findElements({ css: '[aria-busy="true"]' }))
              .length === 0,
        );
        await screenshots(driver(), `settings-tab-${tab}`);
      }
      await settingsTab(driver(), "controls");
      await click(driver(), '[data-action="configure-gamepad"]');
      await waitFor(
        "the gamepad dialog",
        async () =>
          (
            await driver().findElements({
              css: '[data-part="gamepad-mapping"]:not([aria-busy="true"])',
            })
          ).length > 0,
      );
      await screenshots(driver(), "settings-gamepad-dialog");
      await click(driver(), '[data-action="diagnose"]');
      await waitFor("the diagnostics report", async () =>
        ((await textOf(driver(), '[data-part="report"]')) ?? "").includes(
          "=== Tavrix Gamepad Diagnostics ===",
        ),
      );
      await screenshots(driver(), "settings-gamepad-diagnostics");
    }));

  it("shows the playfield reflections VPX wrote outside the option list", () =>
    explained(app, async () => {
      const text = await readFile(iniFile, "utf8");
      await writeFile(iniFile, text.replace(/^PFReflection=.*$/m, "PFReflection=-1"));
      await settingsTab(driver(), "general");
      await settingsTab(driver(), "graphics");
      const field = '[data-part="graphics-settings"] [data-graphics-field="pfReflection"]';
      const shown = () =>
        driver().executeScript(
          "const s = document.querySelector(arguments[0] + ' select'); return s && s.selectedOptions[0] ? s.selectedOptions[0].textContent.trim() : '';",
          field,
        );
      await waitFor("the stored value shown", async () => (await shown()) === "Valeur du fichier : -1");
      await driver().executeScript(
        "document.querySelector(arguments[0]).scrollIntoView({ block: 'center' });",
        field,
      );
      await screenshots(driver(), "settings-graphics-reflections");
    }));

  it("replays the tour, whose chat step outlines the chat strip on screen", () =>
    explained(app, async () => {
      await settingsTab(driver(), "general");
      await click(driver(), '[data-action="replay-tour"]');
      await atPathNow("/main/home");
      const overlay = '[data-part="tour-overlay"]';
      const stepShown = (id) =>
        waitFor(
          `the tour's ${id} step`,
          async () => (await driver().findElements({ css: `${overlay}[data-step="${id}"]` })).length > 0,
        );
      await stepShown("home");
      while ((await driver().findElements({ css: `${overlay}[data-step="chat"]` })).length === 0) {
        await click(driver(), `${overlay} [data-action="tour-next"]`);
      }
      // The outline follows the step on the next frame.
      const boxes = await waitFor("the outline around the chat strip", async () => {
        const found = await driver().executeScript(`
          const box = (css) => {
            const element = document.querySelector(css);
            if (element === null) return null;
            const r = element.getBoundingClientRect();
            return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
          };
          return {
            spotlight: box('[data-part="tour-spotlight"]'),
            dock: box('[data-tour-id="tour-chat-dock"]'),
            strip: box('[data-chat-placeholder]'),
            card: box('[data-part="tour-card"]'),
            width: window.innerWidth,
            height: window.innerHeight,
          };`);
        const { spotlight, strip } = found;
        if (spotlight === null || strip === null) return undefined;
        return Math.abs(spotlight.top - (strip.top - 8)) < 1 ? found : undefined;
      });
      const { spotlight, dock, strip, card, width, height } = boxes;
      assert.ok(strip.bottom - strip.top >= 30, JSON.stringify(boxes));
      assert.ok(dock.bottom - dock.top >= strip.bottom - strip.top, JSON.stringify(boxes));
      // On screen, and around the strip.
      assert.ok(spotlight.top >= 0 && spotlight.bottom <= height + 0.5, JSON.stringify(boxes));
      assert.ok(spotlight.left >= -0.5 && spotlight.right <= width + 0.5, JSON.stringify(boxes));
      // Within half a pixel: the outline's box is drawn through a transform.
      assert.ok(spotlight.top <= strip.top + 0.5 && spotlight.bottom >= strip.bottom - 0.5, JSON.stringify(boxes));
      assert.ok(card.bottom <= spotlight.top, JSON.stringify(boxes));
      assert.ok(
        ((await textOf(driver(), "[data-chat-placeholder]")) ?? "").length > 0,
        "the strip says what opens there",
      );
      await screenshots(driver(), "tour-chat-step");
      await driver().actions().sendKeys("\uE00C").perform();
      await waitFor(
        "the tour closed",
        async () => (await driver().findElements({ css: overlay })).length === 0,
      );
    }));

  it("resets the set-up and restarts into the wizard", () =>
    explained(app, async () => {
      const appJson = path.join(
        app.dirs.config,
        app.settings.identifier,
        "app.json",
      );
      await settingsTab(driver(), "debug");
      const calls = () => readFile(path.join(systemRoot, "cmd-calls.txt"), "utf8").catch(() => "");
      const callsBefore = await calls();
      await click(driver(), '[data-action="reset-setup"]');
      // Enter takes the safe answer: nothing is reset and the button is there again.
      await confirmMessage(app, "Tout réinitialiser ?");
      await waitFor("the reset button back", async () =>
        driver().executeScript("return document.querySelector('[data-action=\"reset-setup\"]')?.disabled === false"),
      );
      assert.equal(await calls(), callsBefore);
      await click(driver(), '[data-action="reset-setup"]');
      await acceptQuestion(app, "Tout réinitialiser ?");
      // The native reset unregisters the DLLs and removes the framework before the notice.
      await waitFor("the reset's notice", () => windowId(app, "Succès"), { timeoutMs: 30_000 });
      await confirmMessage(app, "Succès");
      assert.match(await readFile(path.join(systemRoot, "cmd-calls.txt"), "utf8"), /regsvr32/);
      await sessionEnds(driver());
      await session.stop();
      session = await attachAfterRestart(app);
      await atPathNow("/setup");
      const stored = await readJson(appJson);
      assert.equal(stored.isFirstRun, true);
      assert.equal(stored.apiKey, null);
      assert.equal(stored.vpx_base_dir, null);
      const log = await readFile(app.logFile(), "utf8");
      assert.match(log, /\[reset_setup\] removed /);
      assert.match(log, /\[resetSetup\] removed /);
    }));
});
