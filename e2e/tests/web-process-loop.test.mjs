// A page whose web process keeps ending is not loaded again: the window says so in plain words
// in its place. In a file of its own: the accessibility bus of an earlier program in the same
// session would still point into that program's removed runtime folder.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { readTree } from '../atspi.mjs';
import { explained, limits, startApp, waitFor } from '../harness.mjs';
import { killAll, log, logHas, newWebProcesses, pageAnswers, reloaded, shellLine } from './web-process-support.mjs';

describe('a page whose web process keeps ending', () => {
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
