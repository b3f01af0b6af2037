// Ending the running program with a signal, as a session logout, Ctrl+C or `kill` do: it
// quits through its normal exit steps, with exit code 0 and its store on disk.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { describe, it } from 'node:test';
import { explained, limits, pageAsync, pageStarted, startApp, waitFor } from '../harness.mjs';

// Sets a key in app.json (the page's own store, saved soon after a change) and in a store
// kept in memory only (autoSave off): only the exit steps write that one.
const setKeys = `(done, value) => {
  const api = window.__TAVRIX__;
  const set = (path, options) => api.invoke('plugin:store|load', { path, options })
    .then((rid) => api.invoke('plugin:store|set', { rid, key: 'ended_by', value }));
  Promise.all([set('app.json', {}), set('unsaved.json', { autoSave: false })])
    .then(() => done({ resolved: true }), (reason) => done({ rejected: String(reason) }));
}`;

describe('ending signals', () => {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    it(`${signal} ends the program with exit code 0 and writes its store`, async () => {
      const app = await startApp({ recordExit: true });
      try {
        await explained(app, async () => {
          await app.driver.wait(
            pageStarted(),
            limits.pageLoadMs,
            'the page to start',
          );
          const set = await pageAsync(app.driver, setKeys, signal);
          assert.deepEqual(set, { resolved: true });
          const folder = path.join(app.dirs.config, app.settings.identifier);
          const unsaved = path.join(folder, 'unsaved.json');
          await assert.rejects(
            readFile(unsaved),
            { code: 'ENOENT' },
            'unsaved.json was written early',
          );

          process.kill(app.programPid, signal);
          assert.equal(await app.exitStatus(20_000), 0, `exit status after ${signal}`);
          const appJson = JSON.parse(await readFile(path.join(folder, 'app.json'), 'utf8'));
          assert.equal(appJson.ended_by, signal);
          assert.deepEqual(JSON.parse(await readFile(unsaved, 'utf8')), { ended_by: signal });
          const log = await waitFor('the log file', () => readFile(app.logFile(), 'utf8'));
          assert.ok(
            log.includes(
              `[INFO][tavrix_desktop_lib::shell] [shell] ${signal} received, quitting\n`,
            ),
            log,
          );
        });
      } finally {
        await app.stop();
      }
    });
  }
});
