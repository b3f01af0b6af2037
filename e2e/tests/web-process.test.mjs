// The page's web process ending under the running program (a crash, a kill): the window loads
// its page again, which answers through the bridge as before, and no answer to a call of the
// dead page reaches the new one; a page whose process keeps ending is not loaded again, and
// the window says so in plain words instead.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { readTree } from '../atspi.mjs';
import { explained, limits, pageAsync, run, startApp, waitFor } from '../harness.mjs';
import { attachAfterRestart } from './boot-support.mjs';

const shellLine = (level, text) => `[${level}][tavrix_desktop_lib::shell] ${text}\n`;
const reloaded = shellLine('WARN', '[bridge] the web process of window main crashed; loading the page again');

// The program's web processes: its children of that name (cut to the kernel's 15 characters).
async function webProcesses(programPid) {
  const found = [];
  for (const entry of await readdir('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
    const match = /^\d+ \((.*)\) \S+ (\d+) /s.exec(stat);
    if (match && match[1] === 'WebKitWebProces' && Number(match[2]) === programPid) found.push(Number(entry));
  }
  return found;
}

// Web processes of the program other than those already ended.
const newWebProcesses = (app, ended) =>
  waitFor(
    'a new web process',
    async () => {
      const fresh = (await webProcesses(app.programPid)).filter((pid) => !ended.has(pid));
      return fresh.length > 0 ? fresh : undefined;
    },
    { timeoutMs: limits.pageLoadMs },
  );

function killAll(pids, ended) {
  for (const pid of pids) {
    process.kill(pid, 'SIGKILL');
    ended.add(pid);
  }
}

// The page has started and its bridge answers a call. WebDriver ends its session when the web
// process ends: the page that comes back is reached through a new one.
const pageAnswers = (driver) =>
  waitFor(
    'the page to answer through the bridge',
    async () => {
      const answer = await pageAsync(
        driver,
        `(done) => window.__TAVRIX__.invoke('plugin:window|is_visible', { label: 'main' }).then(
           (visible) => done({ visible }), (reason) => done({ rejected: String(reason) }))`,
      ).catch(() => undefined);
      return typeof answer?.visible === 'boolean' ? answer : undefined;
    },
    { timeoutMs: limits.pageLoadMs },
  );

const log = (app) => readFile(app.logFile(), 'utf8').catch(() => '');
const logHas = (app, what, line) =>
  waitFor(what, async () => (await log(app)).includes(line), { timeoutMs: limits.pageLoadMs });

const windowNamed = (app, title) =>
  waitFor(`the window "${title}"`, async () => {
    const found = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env: app.env });
    return found.code === 0 ? found.stdout.trim().split('\n')[0] : undefined;
  });

describe('the page after its web process ended', () => {
  it('comes back and answers, and an answer to the dead page is dropped', async () => {
    const app = await startApp();
    let session;
    try {
      await explained(app, async () => {
        await pageAnswers(app.driver);
        // A call still open when the process ends: a message box waiting for its answer.
        await app.driver.executeScript(
          "window.__TAVRIX__.invoke('plugin:dialog|message', { message: 'Held', title: 'Held call', kind: 'info' }); return null;",
        );
        const box = await windowNamed(app, 'Held call');
        const ended = new Set();
        killAll(await newWebProcesses(app, ended), ended);

        await newWebProcesses(app, ended);
        await logHas(app, 'the reload in the log', reloaded);
        session = await attachAfterRestart(app);
        await pageAnswers(session.driver);

        const pressed = await run('xdotool', ['windowfocus', '--sync', box, 'key', 'Return'], { env: app.env });
        assert.equal(pressed.code, 0, pressed.stderr);
        await logHas(
          app,
          'the dropped answer in the log',
          shellLine('INFO', '[bridge] dropped the answer to plugin:dialog|message for an earlier page of window main'),
        );
        await pageAnswers(session.driver);
        assert.ok(!(await log(app)).includes('[ERROR]'), await log(app));
      });
    } finally {
      await session?.stop();
      await app.stop();
    }
  });

  it('is not loaded again once its process ended three times within a minute', async () => {
    const app = await startApp({ accessibility: true });
    try {
      await explained(app, async () => {
        await pageAnswers(app.driver);
        const ended = new Set();
        // The first two ends are followed by a reload each, which is ended as soon as it starts.
        for (let end = 1; end <= 3; end += 1) killAll(await newWebProcesses(app, ended), ended);

        await logHas(
          app,
          'the end of the reloads in the log',
          shellLine(
            'ERROR',
            '[bridge] the web process of window main crashed; it ended 3 times within 60 s, the page is not loaded again',
          ),
        );
        const text = 'La page s’est arrêtée plusieurs fois de suite.\nRelancez Tavrix pour réessayer.';
        await waitFor(
          'the stopped text in the window',
          async () =>
            (await readTree(app)).some(
              (node) => node.role === 'label' && node.name === text && node.states.includes('showing'),
            ),
          { timeoutMs: limits.pageLoadMs },
        );
        assert.equal((await log(app)).split(reloaded).length - 1, 2, await log(app));
        process.kill(app.programPid, 0);
      });
    } finally {
      await app.stop();
    }
  });
});
