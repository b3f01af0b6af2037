// The page's web process ending under the running program (a crash, a kill): the window loads
// its page again, which answers through the bridge as before, and no answer to a call of the
// dead page reaches the new one.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { explained, run, startApp } from '../harness.mjs';
import { attachAfterRestart } from './boot-support.mjs';
import {
  killAll,
  log,
  logHas,
  newWebProcesses,
  pageAnswers,
  reloaded,
  shellLine,
  windowNamed,
} from './web-process-support.mjs';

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
});
