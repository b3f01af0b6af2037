// What the boot and set-up tests share: the fake service at the address the build points
// the page at, a framework package whose installer records its call and lays out VPX files,
// a second WebDriver session on the program after it restarted itself, the program's second
// copy, dialogs answered through the keyboard, and screenshots.
import { execFile, spawn } from "node:child_process";
import { chmod, mkdir, mkdtemp, readdir, readFile, rm, symlink, writeFile } from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { startFakeService } from "../fake-web-api.mjs";
import { limits, ownGroup, readBuildSettings, repoRoot, run, startApp, waitFor, withTimeout } from "../harness.mjs";

const exec = promisify(execFile);

export const viewport = { width: 1366, height: 768 };
export const artifactsDir = path.resolve(
  process.env.TAVRIX_E2E_ARTIFACTS || path.join(repoRoot, "e2e", "artifacts"),
);

// The fake service on the port of the build's web API address.
export async function startService(options = {}) {
  const settings = await readBuildSettings();
  const port = Number(new URL(settings.webApiHost).port);
  return startFakeService({ ...options, port });
}

function peTool() {
  const build = process.env.TAVRIX_PROGRAM
    ? path.resolve(path.dirname(process.env.TAVRIX_PROGRAM), "..")
    : path.join(repoRoot, "build-test");
  return path.join(build, "tests", "fakes", "pe_file", "pe_file");
}

// A PE file with a version resource, as VPX and VPinMAME files carry.
export async function writePe(file, fileVersion, productVersion) {
  await mkdir(path.dirname(file), { recursive: true });
  const args = [file, fileVersion, ...(productVersion ? [productVersion] : [])];
  await exec(peTool(), args, { timeout: 10_000 });
}

// The files of a working VPX set-up under folder: VPX 10.8, VPinMAME 1.42 with its DLLs.
export async function layOutVpx(folder, vpinmameVersion = "3.6.0") {
  await writePe(path.join(folder, "VPinballX64.exe"), "10.8.0.1");
  await writePe(path.join(folder, "VPinMAME", "Setup64.exe"), "1.42.0.0");
  for (const dll of ["VPinMAME.dll", "VPinMAME64.dll"])
    await writePe(path.join(folder, "VPinMAME", dll), "3.6.0.0", vpinmameVersion);
  await mkdir(path.join(folder, "Tables"), { recursive: true });
  await mkdir(path.join(folder, "VPinMAME", "roms"), { recursive: true });
}

const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;

// A framework package: the installer is a script that writes its arguments to recordFile,
// copies the package's VPX files into the folder it is given and makes VPX's settings folder.
// layOut(folder) writes the payload; afterCopy holds more shell lines, run with $target set.
export async function buildFrameworkPackage(recordFile, { layOut = layOutVpx, afterCopy = [] } = {}) {
  const dir = await mkdtemp(path.join(os.tmpdir(), "tavrix-framework-"));
  try {
    await layOut(path.join(dir, "payload"));
    const installer = path.join(dir, "tavrix-framework-installer.exe");
    await writeFile(
      installer,
      [
        "#!/bin/sh",
        `{ pwd -P; for a in "$@"; do printf '%s\\n' "$a"; done; } > ${quote(recordFile)}`,
        'here=$(cd "$(dirname "$0")" && pwd)',
        'for a in "$@"; do case "$a" in --frameworkPath=*) target="${a#--frameworkPath=}";; esac; done',
        '[ -n "$target" ] || { printf "E_ARGS\\nno framework path\\n" > install-error.txt; exit 2; }',
        'mkdir -p "$target" && cp -R "$here/payload/." "$target/" || exit 3',
        ...afterCopy,
        // Like the real installer's VPX, which makes its settings folder.
        'mkdir -p "${APPDATA:-${XDG_CONFIG_HOME:-$HOME/.config}}/VPinballX"',
        "",
      ].join("\n"),
    );
    await chmod(installer, 0o755);
    const zipFile = path.join(dir, "framework.zip");
    await exec("zip", ["-q", "-r", zipFile, "tavrix-framework-installer.exe", "payload"], {
      cwd: dir,
      timeout: 10_000,
    });
    return await readFile(zipFile);
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The program restarts itself in place (same process, same environment): its inspector
// server comes back on the same address, and a second WebKitWebDriver attaches to it.
export async function attachAfterRestart(app) {
  const environ = await readFile(`/proc/${app.programPid}/environ`, "utf8");
  const entry = environ.split("\0").find((e) => e.startsWith("WEBKIT_INSPECTOR_SERVER="));
  if (!entry) throw new Error("the program has no inspector server address");
  const target = entry.slice("WEBKIT_INSPECTOR_SERVER=".length);
  const port = await freePort();
  const child = spawn("/usr/bin/WebKitWebDriver", [`--port=${port}`, `--target=${target}`], {
    env: app.env,
    stdio: "ignore",
    detached: true,
  });
  const disown = ownGroup(child);
  const stop = async () => {
    await withTimeout(driver?.quit() ?? Promise.resolve(), limits.quitMs, "second session to end").catch(
      () => undefined,
    );
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // Already gone.
    }
    disown();
  };
  let driver;
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitFor(`the second WebKitWebDriver on ${url}`, async () => {
      const response = await fetch(`${url}/status`, { signal: AbortSignal.timeout(1000) });
      return response.ok;
    });
    // The restarted program needs a moment to open its inspector server again.
    driver = await waitFor(
      "a session on the restarted program",
      async () => {
        const session = WebDriver.createSession(new Executor(new HttpClient(url)), {
          "webkitgtk:browserOptions": {},
        });
        await session.getSession();
        return session;
      },
      { timeoutMs: limits.sessionStartMs, intervalMs: 250 },
    );
    await driver.manage().setTimeouts({ script: limits.scriptMs, pageLoad: limits.pageLoadMs });
    return { driver, stop };
  } catch (error) {
    await stop();
    throw error;
  }
}

// A second copy of the program, started the way the browser starts it for a link: it hands
// its command line to the running copy and ends.
export async function openDeepLink(app, url) {
  return run(app.program, [url], { env: app.env, timeout: 20_000 });
}

const xdotool = (app, args) => run("xdotool", args, { env: app.env });

// xdotool matches window names with a regular expression.
const exactName = (title) => `^${title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}$`;

export async function windowId(app, title) {
  return waitFor(`a window titled "${title}"`, async () => {
    const found = await xdotool(app, ["search", "--onlyvisible", "--name", exactName(title)]);
    return found.code === 0 ? found.stdout.trim().split("\n")[0] : undefined;
  });
}

// Answers an open file or folder dialog the way a user types a path into it.
export async function choosePath(app, title, chosen) {
  const id = await windowId(app, title);
  // No window manager under Xvfb: give the dialog the keyboard, then type.
  const steps = [
    ["windowfocus", "--sync", id, "key", "--clearmodifiers", "ctrl+l"],
    ["type", "--delay", "5", chosen],
    ["key", "--clearmodifiers", "Return"],
  ];
  for (const step of steps) {
    const done = await xdotool(app, step);
    if (done.code !== 0) throw new Error(`xdotool ${step.join(" ")}: ${done.stderr}`);
  }
  // A typed folder is first opened; Return once more chooses it, as a user presses it again.
  await waitFor(
    `the dialog "${title}" to close`,
    async () => {
      const found = await xdotool(app, ["search", "--onlyvisible", "--name", exactName(title)]);
      if (found.code !== 0) return true;
      await xdotool(app, ["windowfocus", "--sync", id, "key", "--clearmodifiers", "Return"]);
      return false;
    },
    { intervalMs: 500 },
  );
}

// Writes settings into app.json through the store plug-in, as an earlier run left them, and
// web storage entries.
export async function seedSettings(driver, settings, storage = {}) {
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const [settings, storage] = [arguments[0], arguments[1]];
     const invoke = (cmd, args) => window.__TAVRIX__.invoke(cmd, args);
     (async () => {
       const rid = await invoke('plugin:store|load', { path: 'app.json', options: { defaults: {}, autoSave: true } });
       for (const [key, value] of Object.entries(settings)) await invoke('plugin:store|set', { rid, key, value });
       await invoke('plugin:store|save', { rid });
       for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value);
     })().then(() => done('seeded'), (error) => done(String(error)));`,
    settings,
    storage,
  );
  if (outcome !== "seeded") throw new Error(`seeding app.json failed: ${outcome}`);
}

// The settings of the VPX set-up that layOutVpx lays out under folder.
export function vpxFolderSettings(folder) {
  return {
    vpx_base_dir: path.join(folder, "VPinballX64.exe"),
    vpx_tables_dir: path.join(folder, "Tables"),
    vpx_vpm_dir: path.join(folder, "VPinMAME", "Setup64.exe"),
    vpx_roms_dir: path.join(folder, "VPinMAME", "roms"),
  };
}

// Seeds the settings, restarts the program and answers a WebDriver session on its next run.
export async function restartAttached(app, settings, storage = {}) {
  await seedAndRestart(app.driver, settings, storage);
  await app.endSession().catch(() => undefined);
  return attachAfterRestart(app);
}

// Seeds the settings, then restarts the program so that it starts from them.
export async function seedAndRestart(driver, settings, storage = {}) {
  await seedSettings(driver, settings, storage);
  // The page goes away with the restart, which may cut the script's answer.
  await driver
    .executeScript("window.__TAVRIX__.invoke('plugin:process|restart'); return null;")
    .catch(() => undefined);
  await sessionEnds(driver);
}

// Resolves once the session no longer answers: the program restarted or ended.
export async function sessionEnds(driver) {
  await waitFor(
    "the session to end with the restart",
    async () => {
      try {
        await driver.executeScript("return 1");
        return false;
      } catch {
        return true;
      }
    },
    { timeoutMs: 20_000 },
  );
}

// Presses OK in the message dialog titled title.
export async function confirmMessage(app, title) {
  const id = await windowId(app, title);
  const done = await xdotool(app, ["windowfocus", "--sync", id, "key", "--clearmodifiers", "Return"]);
  if (done.code !== 0) throw new Error(`xdotool: ${done.stderr}`);
}

// Presses the OK answer of the question titled title: the button after the safe one, which
// holds the focus (Cancel comes first).
export async function acceptQuestion(app, title) {
  const id = await windowId(app, title);
  const done = await xdotool(app, ["windowfocus", "--sync", id, "key", "--clearmodifiers", "Tab", "Return"]);
  if (done.code !== 0) throw new Error(`xdotool: ${done.stderr}`);
}

// WebKit answers a screenshot after the view's next paint, and a view that paints without
// compositing (no GPU) paints nothing while the page is still: an invisible change every 50 ms
// until the picture is taken brings that paint.
export async function takeScreenshot(driver) {
  await driver.executeScript(
    `window.__e2eRepaint ??= setInterval(() => {
       const style = document.body.style;
       style.outline = style.outline ? "" : "1px solid transparent";
     }, 50);`,
  );
  try {
    return await driver.takeScreenshot();
  } finally {
    await driver.executeScript(
      `clearInterval(window.__e2eRepaint);
       window.__e2eRepaint = undefined;
       document.body.style.outline = "";`,
    );
  }
}

export async function screenshot(driver, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await writeFile(file, Buffer.from(await takeScreenshot(driver), "base64"));
  return file;
}

// The page's stores, through the Vue application on the #app element.
export function pageState(driver, store) {
  return driver.executeScript(
    `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     return JSON.parse(JSON.stringify(pinia.state.value[arguments[0]] ?? null));`,
    store,
  );
}

// Runs body with `store`, the pinia store of that id (null when the store does not exist).
export function inStore(driver, id, body) {
  return driver.executeScript(
    `const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     const store = pinia._s.get(arguments[0]);
     if (!store) return null;
     ${body}`,
    id,
  );
}

export function pathname(driver) {
  return driver.executeScript("return window.location.pathname + window.location.search");
}

// Clicks the element matching css once it is there, enabled and still: a click aimed while the
// layout still moves (pictures decoding, a list filling on a loaded machine) lands elsewhere.
// With pointing, the pointer rests on the element while it settles, as a hand reaching for it
// does: what holds under the pointer (a toast) waits for the click. Each reading is a few
// WebDriver calls, which a busy machine makes slow: the limit leaves room for several.
export async function click(driver, css, { pointing = false } = {}) {
  let last = null;
  let seen = "nothing";
  const element = await waitFor(`${css} to be clickable`, async () => {
    const found = await driver.findElements({ css });
    seen = "nothing";
    if (found.length === 0) return undefined;
    seen = "an element the pointer cannot reach";
    if (pointing) await driver.actions({ async: true }).move({ origin: found[0] }).perform();
    seen = "a disabled element";
    if (!(await found[0].isEnabled())) return undefined;
    const place = await restingPlace(driver, found[0]);
    seen = place === null ? "an element moved by a transition or an animation" : `an element at ${place}`;
    const still = place !== null && place === last;
    last = place;
    return still ? found[0] : undefined;
  }, { timeoutMs: 30_000 }).catch((error) => {
    error.message += ` (last seen: ${seen})`;
    throw error;
  });
  await element.click();
}

// The element's place once brought into view, or null while a transition or a finite animation
// runs on it or on a box around it: the same place at two readings with nothing moving it is
// where it stays.
function restingPlace(driver, element) {
  return driver.executeScript(
    `const element = arguments[0];
     element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
     const moving = document.getAnimations().some((a) => {
       const target = a.effect?.target;
       const end = a.effect?.getComputedTiming().endTime ?? 0;
       return a.playState === 'running' && Number.isFinite(end) && target instanceof Element && target.contains(element);
     });
     return moving ? null : JSON.stringify(element.getBoundingClientRect());`,
    element,
  );
}

// Resolves once the window has painted a frame begun after the call: a screenshot then shows
// the page as it is now. The frames are watched from here, so that a page slow to paint makes
// the wait longer, not a script time out.
export async function painted(driver) {
  const mark = await driver.executeScript(
    `const marks = (window.__e2ePaintMarks ??= { asked: 0, painted: 0 });
     const mark = ++marks.asked;
     requestAnimationFrame(() => requestAnimationFrame(() => { marks.painted = Math.max(marks.painted, mark); }));
     return mark;`,
  );
  await waitFor(
    "a frame painted",
    async () => (await driver.executeScript("return window.__e2ePaintMarks?.painted ?? 0")) >= mark,
    { timeoutMs: 30_000, intervalMs: 20 },
  );
}

// Once a frame has started what the last change set moving, no CSS transition runs and a frame
// of the result was painted: what the player sees.
export async function settledPaint(driver) {
  await painted(driver);
  await waitFor(
    "the transitions to end",
    () =>
      driver.executeScript(
        "return document.getAnimations().every((a) => !(a instanceof CSSTransition) || a.playState !== 'running')",
      ),
    { timeoutMs: 30_000, intervalMs: 20 },
  );
  await painted(driver);
}

// The shown text of the first match, once it shows (an element still fading in has none yet);
// null when nothing matches.
export async function textOf(driver, css, { timeoutMs = 10_000 } = {}) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const found = await driver.findElements({ css });
    if (found.length === 0) return null;
    let text = await found[0].getText().catch(() => "");
    // WebDriver reads a line-clamped box as empty; a shown one stands for the text it renders
    // (innerText leaves out what is hidden, textContent does not).
    if (text === "" && (await found[0].isDisplayed().catch(() => false))) {
      text = ((await driver.executeScript("return arguments[0].innerText", found[0]).catch(() => "")) ?? "").trim();
    }
    if (text !== "" || Date.now() > deadline) return text;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// Starts the program with the recording xdg-open first in its PATH (and no session bus, so
// that links go through xdg-open); options go to startApp.
export async function startWithBrowser(browser, options = {}) {
  const savedPath = process.env.PATH;
  const savedBus = process.env.DBUS_SESSION_BUS_ADDRESS;
  process.env.PATH = `${browser.bin}:${savedPath}`;
  delete process.env.DBUS_SESSION_BUS_ADDRESS;
  try {
    return await startApp(options);
  } finally {
    process.env.PATH = savedPath;
    if (savedBus !== undefined) process.env.DBUS_SESSION_BUS_ADDRESS = savedBus;
  }
}

// Starts the program with no xdg-open anywhere on its PATH, as on a desktop without one (and
// no session bus, so that links have nothing else to go through): its PATH is one folder of
// links to every other program the PATH held. Options go to startApp.
export async function startWithoutBrowser(options = {}) {
  const savedPath = process.env.PATH;
  const savedBus = process.env.DBUS_SESSION_BUS_ADDRESS;
  const bin = await mkdtemp(path.join(os.tmpdir(), "tavrix-no-browser-"));
  const removeBin = () => rm(bin, { recursive: true, force: true });
  const seen = new Set(["xdg-open"]);
  for (const folder of (savedPath ?? "").split(":")) {
    for (const name of await readdir(folder).catch(() => [])) {
      if (seen.has(name)) continue;
      seen.add(name);
      await symlink(path.join(folder, name), path.join(bin, name));
    }
  }
  process.env.PATH = bin;
  delete process.env.DBUS_SESSION_BUS_ADDRESS;
  try {
    const app = await startApp(options);
    const stop = app.stop;
    app.stop = async () => {
      try {
        await stop();
      } finally {
        await removeBin();
      }
    };
    return app;
  } catch (error) {
    await removeBin();
    throw error;
  } finally {
    process.env.PATH = savedPath;
    if (savedBus !== undefined) process.env.DBUS_SESSION_BUS_ADDRESS = savedBus;
  }
}

// Switches the page's language the way the language select does, and resolves once the page
// holds the language's texts and a frame showing them was painted.
export async function setLocale(driver, locale) {
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const pinia = document.getElementById('app').__vue_app__.config.globalProperties.$pinia;
     // A task later the page's pending render has run.
     const rendered = () => new Promise((resolve) => setTimeout(resolve));
     pinia._s.get('locale').setLocale(arguments[0]).then(rendered).then(
       () => done(document.documentElement.lang),
       (e) => done(String(e)),
     );`,
    locale,
  );
  if (outcome !== locale) throw new Error(`the page did not switch to ${locale}: ${outcome}`);
  await painted(driver);
}

// A screenshot in each language, the page's own language last.
export async function screenshots(driver, name, [first, second] = ["fr", "en"]) {
  await setLocale(driver, second);
  await screenshot(driver, `${name}-${second}`);
  await setLocale(driver, first);
  await screenshot(driver, `${name}-${first}`);
}

// A recording xdg-open for the program's PATH: links "open" by landing in a file.
export async function fakeBrowser() {
  const bin = await mkdtemp(path.join(os.tmpdir(), "tavrix-e2e-browser-"));
  const record = path.join(bin, "opened.txt");
  await writeFile(path.join(bin, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$*" >> ${quote(record)}\n`);
  await chmod(path.join(bin, "xdg-open"), 0o755);
  return {
    bin,
    opened: async () => {
      try {
        return (await readFile(record, "utf8")).split("\n").filter((line) => line !== "");
      } catch {
        return [];
      }
    },
    remove: () => rm(bin, { recursive: true, force: true }),
  };
}

export async function readJson(file) {
  return JSON.parse(await readFile(file, "utf8"));
}
