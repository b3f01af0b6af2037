// Later starts of the program while it runs, deep links into the page, and the scheme's
// registration, with the real program and a real second process in the same folders.
import assert from 'node:assert/strict';
import { readFile, realpath } from 'node:fs/promises';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { explained, limits, pageAsync, run, startApp, waitFor, pageStarted } from '../harness.mjs';

describe('single instance and deep links', () => {
  let app;

  // Starts another copy of the program with the running copy's environment.
  const secondCopy = (args) => run(app.program, args, { env: app.env, timeout: 15_000 });

  const receivedLinks = () => app.driver.executeScript('return window.__e2eLinks.slice()');

  const pageCall = async (cmd, args = {}) => {
    const outcome = await pageAsync(
      app.driver,
      `(done, cmd, args) => window.__TAVRIX__.invoke(cmd, args).then(
         (value) => done({ resolved: value === undefined ? null : value }),
         (reason) => done({ rejected: String(reason) }))`,
      cmd,
      args,
    );
    if (outcome.rejected !== undefined) throw new Error(`${cmd} rejected: ${outcome.rejected}`);
    return outcome.resolved;
  };

  const visibleWindowsOfProgram = async () => {
    const found = await run(
      'xdotool',
      ['search', '--all', '--onlyvisible', '--pid', String(app.programPid), '--name', '^Tavrix$'],
      {
        env: app.env,
      },
    );
    return found.code === 0 ? found.stdout.trim().split('\n').filter(Boolean) : [];
  };

  before(async () => {
    app = await startApp();
    await explained(app, async () => {
      await app.driver.wait(
        pageStarted(),
        limits.pageLoadMs,
        'the page to start',
      );
      const listening = await pageAsync(
        app.driver,
        `(done) => {
           window.__e2eLinks = [];
           window.__TAVRIX__.listen('deep-link://new-url', (message) => window.__e2eLinks.push(message.payload))
             .then(() => done(true), (reason) => done(String(reason)));
         }`,
      );
      assert.equal(listening, true);
    });
  });

  after(async () => {
    await app?.stop();
  });

  it('has no current link when started without one', () =>
    explained(app, async () => {
      assert.equal(await pageCall('plugin:deep-link|get_current'), null);
    }));

  it('passes tavrix://open from a second copy to the page, and the second copy ends with 0', () =>
    explained(app, async () => {
      const second = await secondCopy(['tavrix://open']);
      assert.equal(second.code, 0, `second copy: ${second.stderr}`);
      assert.equal(second.stdout, '');
      assert.equal(second.stderr, '');
      const links = await waitFor('the page to receive the link', async () => {
        const seen = await receivedLinks();
        return seen.length > 0 ? seen : undefined;
      });
      assert.deepEqual(links, [['tavrix://open']]);
      assert.deepEqual(await pageCall('plugin:deep-link|get_current'), ['tavrix://open']);
      assert.equal(await pageCall('plugin:window|is_visible', { label: 'main' }), true);
      assert.equal((await visibleWindowsOfProgram()).length, 1);
    }));

  it('sends no event for no argument, two arguments or a web address, and still shows the window', () =>
    explained(app, async () => {
      const cases = [
        { name: 'no argument', args: [] },
        { name: 'two arguments', args: ['tavrix://open', 'tavrix://advent'] },
        { name: 'a web address', args: ['https://example.com/'] },
      ];
      for (const [index, c] of cases.entries()) {
        const before = (await receivedLinks()).length;
        const second = await secondCopy(c.args);
        assert.equal(second.code, 0, `${c.name}: ${second.stderr}`);
        // A marker link after the case: anything the case emitted would arrive before it.
        const marker = `tavrix://open?marker=${index}`;
        assert.equal((await secondCopy([marker])).code, 0);
        const after = await waitFor(`the marker after ${c.name}`, async () => {
          const seen = (await receivedLinks()).slice(before);
          return seen.some((payload) => payload[0] === marker) ? seen : undefined;
        });
        assert.deepEqual(after, [[marker]], c.name);
        assert.equal(await pageCall('plugin:window|is_visible', { label: 'main' }), true, c.name);
        assert.equal((await visibleWindowsOfProgram()).length, 1, c.name);
      }
    }));

  it('registers the scheme with the exact registry values and a desktop handler', () =>
    explained(app, async () => {
      const exe = await realpath(app.program);
      const store = JSON.parse(
        await readFile(path.join(app.dirs.config, 'tavrix-winreg', 'HKCU.json'), 'utf8'),
      );
      assert.equal(store.version, 1);
      const key = (parent, name) => {
        const found = parent.subkeys.find((k) => k.name.toLowerCase() === name.toLowerCase());
        assert.ok(found, `no key ${name}`);
        return found;
      };
      const classes = key(key(store.root, 'Software'), 'Classes');
      const tavrix = key(classes, 'tavrix');
      assert.deepEqual(tavrix.values, [
        { name: '', type: 'REG_SZ', data: `URL:${app.settings.identifier} protocol` },
        { name: 'URL Protocol', type: 'REG_SZ', data: '' },
      ]);
      assert.deepEqual(key(tavrix, 'DefaultIcon').values, [
        { name: '', type: 'REG_SZ', data: `${exe},0` },
      ]);
      assert.deepEqual(key(key(key(tavrix, 'shell'), 'open'), 'command').values, [
        { name: '', type: 'REG_SZ', data: `"${exe}" "%1"` },
      ]);

      const entry = `${app.settings.identifier}-url-handler.desktop`;
      const desktop = await readFile(path.join(app.dirs.data, 'applications', entry), 'utf8');
      assert.match(desktop, /^MimeType=x-scheme-handler\/tavrix;$/m);
      assert.ok(desktop.includes(`Exec="${exe}" %u\n`), desktop);
      const query = await run('gio', ['mime', 'x-scheme-handler/tavrix'], { env: app.env });
      assert.ok(query.stdout.includes(`: ${entry}`), query.stdout + query.stderr);
    }));

  it('opens a link through the desktop handler in the running copy', () =>
    explained(app, async () => {
      const before = (await receivedLinks()).length;
      const opened = await run('gio', ['open', 'tavrix://table/E2E?action=install'], {
        env: app.env,
      });
      assert.equal(opened.code, 0, opened.stderr);
      const links = await waitFor('the link opened by gio', async () => {
        const seen = (await receivedLinks()).slice(before);
        return seen.length > 0 ? seen : undefined;
      });
      assert.deepEqual(links, [['tavrix://table/E2E?action=install']]);
    }));
});
