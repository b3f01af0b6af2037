// The window shell end to end: embedded page, bridge calls, events, visibility, log file.
import assert from 'node:assert/strict';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, until } from 'selenium-webdriver';
import { explained, limits, pageAsync, run, startApp, waitFor, pageStarted } from '../harness.mjs';
import { painted, windowId } from './boot-support.mjs';
import { readXwd, screenPicture } from './xwd-picture.mjs';

describe('window shell', () => {
  let app;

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

  it('serves the page from the files compiled into the program', () =>
    explained(app, async () => {
      const { driver } = app;
      // The start title until the app mounts, the app's name until the router has placed the
      // first page, then the page's own; a loaded machine or a fast start may show any of them.
      assert.match(await driver.getTitle(), /^Tavrix is loading\.\.\.$|^Tavrix$|^.+ – Tavrix$/);
      assert.equal(await driver.executeScript('return document.location.protocol'), 'tavrix-app:');
      assert.equal(await driver.executeScript('return document.location.host'), 'localhost');
      assert.equal(await driver.executeScript('return document.documentElement.lang'), 'fr');
      // The first page's view comes from the router, so the bundled script ran too.
      await driver.wait(
        until.elementLocated(By.css('#app [data-view="BootView"]')),
        limits.pageLoadMs,
      );
    }));

  it('rejects an unknown command with its exact error text', () =>
    explained(app, async () => {
      const outcome = await pageAsync(
        app.driver,
        `(done) => window.__TAVRIX__.invoke('no_such_command', {}).then(
           (value) => done({ resolved: value }),
           (reason) => done({ rejected: reason, type: typeof reason }))`,
      );
      assert.deepEqual(outcome, { rejected: 'Command no_such_command not found', type: 'string' });
    }));

  it('delivers an event emitted to every window to the page listener', () =>
    explained(app, async () => {
      const outcome = await pageAsync(
        app.driver,
        `(done) => {
           const api = window.__TAVRIX__;
           api.listen('e2e-ping', (message) => done({ received: message }))
             .then(() => api.invoke('plugin:event|emit', { event: 'e2e-ping', payload: { n: 1 } }))
             .catch((reason) => done({ rejected: String(reason) }));
         }`,
      );
      assert.deepEqual(outcome, { received: { event: 'e2e-ping', payload: { n: 1 } } });
    }));

  it('shows the main window once the page has started', () =>
    explained(app, async () => {
      await waitFor(
        "the bridge to report the 'main' window visible",
        async () => {
          const outcome = await pageAsync(
            app.driver,
            `(done) => window.__TAVRIX__.invoke('plugin:window|is_visible', { label: 'main' }).then(
               (value) => done({ resolved: value }),
               (reason) => done({ rejected: String(reason) }))`,
          );
          if (outcome.rejected !== undefined) throw new Error(outcome.rejected);
          return outcome.resolved === true;
        },
        { timeoutMs: 10_000 },
      );

      // Independently of the bridge: the X server has a mapped window with that title,
      // and it belongs to our program (other runs may share the display).
      const { programPid } = app;
      const windows = await waitFor(
        "a visible X window titled 'Tavrix'",
        async () => {
          const found = await run('xdotool', ['search', '--onlyvisible', '--name', '^Tavrix$'], {
            env: app.env,
          });
          return found.code === 0 ? found.stdout.trim().split('\n') : undefined;
        },
        { timeoutMs: 10_000 },
      );
      const owners = [];
      for (const id of windows) {
        const owner = await run('xdotool', ['getwindowpid', id], { env: app.env });
        owners.push(Number(owner.stdout.trim()));
      }
      assert.ok(
        owners.includes(programPid),
        `visible 'Tavrix' windows ${windows.join(', ')} belong to ${owners.join(', ')}, not to the program (${programPid})`,
      );
    }));

  it('writes its log file in the app local folder, with the page log lines', () =>
    explained(app, async () => {
      const file = app.logFile();
      await waitFor(`the log file ${file}`, async () => (await stat(file)).isFile(), {
        timeoutMs: 10_000,
      });
      const marker = `e2e log line ${Date.now()}`;
      const outcome = await pageAsync(
        app.driver,
        `(done, message) => window.__TAVRIX__.invoke('plugin:log|log', { level: 3, message }).then(
           (value) => done({ resolved: value }),
           (reason) => done({ rejected: String(reason) }))`,
        marker,
      );
      assert.equal(outcome.rejected, undefined, `plugin:log|log rejected: ${outcome.rejected}`);
      await waitFor(
        `the line "${marker}" in ${file}`,
        async () => (await readFile(file, 'utf8')).includes(marker),
        { timeoutMs: 10_000 },
      );
    }));

  it("copies the page's console lines into the log file", () =>
    explained(app, async () => {
      const file = app.logFile();
      const marker = `e2e console line ${Date.now()}`;
      await app.driver.executeScript('console.warn(arguments[0], { n: 2 })', marker);
      const line = await waitFor(
        `the line "${marker}" in ${file}`,
        async () => (await readFile(file, 'utf8')).split('\n').find((l) => l.includes(marker)),
        { timeoutMs: 10_000 },
      );
      assert.match(line, /WARN/);
      assert.ok(line.endsWith(`${marker} {"n":2}`), `unexpected log line: ${line}`);
    }));

  it("keeps a page's log line on one line whatever its message and target hold", () =>
    explained(app, async () => {
      const file = app.logFile();
      const marker = `e2e forged ${Date.now()}`;
      const forged = '[2026-01-01][00:00:00][ERROR][tavrix_desktop_lib] forged';
      const outcome = await pageAsync(
        app.driver,
        `(done, message, target) => window.__TAVRIX__.invoke('plugin:log|log', { level: 3, message, target })
           .then((value) => done({ resolved: value }), (reason) => done({ rejected: String(reason) }))`,
        `${marker}\r\n${forged}`,
        'web\nview',
      );
      assert.equal(outcome.rejected, undefined, `plugin:log|log rejected: ${outcome.rejected}`);
      const line = await waitFor(
        `the line "${marker}" in ${file}`,
        async () => (await readFile(file, 'utf8')).split('\n').find((l) => l.includes(marker)),
        { timeoutMs: 10_000 },
      );
      assert.ok(line.endsWith(`[INFO][web\\nview] ${marker}\\r\\n${forged}`), line);
      const lines = (await readFile(file, 'utf8')).split('\n');
      assert.equal(lines.filter((l) => l.startsWith(forged)).length, 0);
    }));

  it("creates the app's folders and files for the user alone", () =>
    explained(app, async () => {
      const { config, data } = app.dirs;
      const id = app.settings.identifier;
      const saved = await pageAsync(
        app.driver,
        `(done) => {
           const api = window.__TAVRIX__;
           api.invoke('plugin:store|load', { path: 'app.json', options: {} })
             .then((rid) => api.invoke('plugin:store|set', { rid, key: 'e2e_mode', value: 1 })
               .then(() => api.invoke('plugin:store|save', { rid })))
             .then(() => done({ resolved: true }), (reason) => done({ rejected: String(reason) }));
         }`,
      );
      assert.deepEqual(saved, { resolved: true });
      const expected = {
        [`${config}/${id}`]: 0o700,
        [`${config}/${id}/tmp`]: 0o700,
        [`${config}/${id}/app.json`]: 0o600,
        [`${data}/${id}`]: 0o700,
        [`${data}/${id}/logs`]: 0o700,
        [app.logFile()]: 0o600,
      };
      const actual = {};
      for (const file of Object.keys(expected)) actual[file] = (await stat(file)).mode & 0o777;
      assert.deepEqual(actual, expected);
    }));

  // Last: it ends the session the tests above use.
  it('closes and exits when the WebDriver session ends', () =>
    explained(app, async () => {
      await app.endSession();
      await app.programExited(10_000);
    }));
});

// Before the page's first frame the window shows what the view paints where the document has
// painted nothing: that is the page's own background (its body's), never another colour.
describe('the window before the page paints', () => {
  let app;
  let framebufferDir;

  before(async () => {
    framebufferDir = await mkdtemp(path.join(os.tmpdir(), 'tavrix-e2e-screen-'));
    app = await startApp({ screen: { size: '1366x768', framebufferDir } });
    await explained(app, () =>
      app.driver.wait(pageStarted(), limits.pageLoadMs, 'the page to start'),
    );
  });

  after(async () => {
    await app?.stop();
    if (framebufferDir) await rm(framebufferDir, { recursive: true, force: true });
  });

  it("shows the page's background where the document paints nothing", () =>
    explained(app, async () => {
      const id = await windowId(app, 'Tavrix');
      const pageColour = (
        await app.driver.executeScript('return getComputedStyle(document.body).backgroundColor')
      )
        .match(/\d+/g)
        .slice(0, 3)
        .map(Number);
      // Nothing of the document painted: its content hidden and no background of its own.
      await app.driver.executeScript(
        `const style = document.createElement('style');
         style.textContent = 'html, body { background: transparent !important } #app { visibility: hidden !important }';
         document.head.append(style);`,
      );
      await painted(app.driver);
      await screenPicture(framebufferDir, 'window-before-the-page-paints');
      const done = await run('xdotool', ['getwindowgeometry', '--shell', id], { env: app.env });
      assert.equal(done.code, 0, done.stderr);
      const value = (key) => Number(new RegExp(`^${key}=(-?\\d+)$`, 'm').exec(done.stdout)?.[1]);
      const box = { x: value('X'), y: value('Y'), width: value('WIDTH'), height: value('HEIGHT') };
      const screen = readXwd(await readFile(path.join(framebufferDir, 'Xvfb_screen0')));
      const points = [
        [box.x + 8, box.y + 8],
        [box.x + box.width / 2, box.y + box.height / 2],
        [box.x + box.width - 8, box.y + box.height - 8],
      ].map(([x, y]) => [Math.min(Math.round(x), screen.width - 1), Math.min(Math.round(y), screen.height - 1)]);
      for (const [x, y] of points) {
        assert.deepEqual(screen.rgb(x, y), pageColour, `the pixel at ${x},${y} of the window ${JSON.stringify(box)}`);
      }
    }));
});
