// The store, fs, os, dialog and opener plug-ins, called from the page through the bridge
// with window main's grants and scopes.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, readFile, rm, stat, symlink, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { explained, limits, pageAsync, run, startApp, waitFor, pageStarted } from '../harness.mjs';

// Answers { ok, value } or { ok: false, error } for one bridge call.
function invoke(app, cmd, args) {
  return pageAsync(
    app.driver,
    `(done, cmd, args) => window.__TAVRIX__.invoke(cmd, args).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }))`,
    cmd,
    args,
  );
}

async function exists(file) {
  return stat(file).then(
    () => true,
    () => false,
  );
}

async function readJson(file) {
  try {
    return JSON.parse(await readFile(file, 'utf8'));
  } catch {
    return undefined;
  }
}

describe('shell plug-ins through the bridge', () => {
  let app;
  let fakeBin;
  let record;
  let appData;
  let appLocal;
  let media;
  const savedPath = process.env.PATH;
  const savedBus = process.env.DBUS_SESSION_BUS_ADDRESS;

  before(async () => {
    // A recording xdg-open first in the program's PATH: nothing real is ever launched.
    fakeBin = await mkdtemp(path.join(os.tmpdir(), 'tavrix-e2e-bin-'));
    record = path.join(fakeBin, 'opened.txt');
    await writeFile(
      path.join(fakeBin, 'xdg-open'),
      `#!/bin/sh\nprintf '%s\\n' "$*" >> '${record}'\n`,
    );
    await chmod(path.join(fakeBin, 'xdg-open'), 0o755);
    process.env.PATH = `${fakeBin}:${savedPath}`;
    // No session bus: reveal_item_in_dir then opens the item's folder through xdg-open.
    delete process.env.DBUS_SESSION_BUS_ADDRESS;
    try {
      app = await startApp();
    } finally {
      process.env.PATH = savedPath;
      if (savedBus !== undefined) process.env.DBUS_SESSION_BUS_ADDRESS = savedBus;
    }
    appData = path.join(app.dirs.config, app.settings.identifier);
    appLocal = path.join(app.dirs.data, app.settings.identifier);
    media = path.join(appLocal, 'media');
    await explained(app, () =>
      app.driver.wait(pageStarted(), limits.pageLoadMs, 'the page to start'),
    );
  });

  after(async () => {
    await app?.stop();
    if (fakeBin) await rm(fakeBin, { recursive: true, force: true });
  });

  describe('key-value store', () => {
    const defaults = { isFirstRun: true, locale: 'fr', apiKey: null };

    it('loads with defaults, answers from them and saves changes shortly after', () =>
      explained(app, async () => {
        // Not app.json: the page itself holds that one open with all of its defaults.
        const loaded = await invoke(app, 'plugin:store|load', {
          path: 'e2e-store.json',
          options: { defaults, autoSave: true },
        });
        assert.equal(loaded.ok, true, loaded.error);
        const rid = loaded.value;
        assert.equal(typeof rid, 'number');
        assert.deepEqual(await invoke(app, 'plugin:store|get', { rid, key: 'locale' }), {
          ok: true,
          value: ['fr', true],
        });
        assert.deepEqual(await invoke(app, 'plugin:store|get', { rid, key: 'never' }), {
          ok: true,
          value: [null, false],
        });
        assert.equal(
          (await invoke(app, 'plugin:store|set', { rid, key: 'locale', value: 'en' })).ok,
          true,
        );
        const file = path.join(appData, 'e2e-store.json');
        await waitFor(
          'e2e-store.json to hold the new locale',
          async () => (await readJson(file))?.locale === 'en',
        );
        assert.deepEqual(await readJson(file), { ...defaults, locale: 'en' });
        // Another id is not the next number: ids cannot be guessed from one's own.
        const other = await invoke(app, 'plugin:store|get', { rid: rid + 1, key: 'locale' });
        assert.deepEqual(other, { ok: false, error: `unknown store resource id ${rid + 1}` });
      }));

    it('starts clean from a half-written file and keeps the broken one aside', () =>
      explained(app, async () => {
        const file = path.join(appData, 'broken.json');
        await writeFile(file, '{"locale": "en", "apiKey": "ab');
        const loaded = await invoke(app, 'plugin:store|load', {
          path: 'broken.json',
          options: { defaults, autoSave: 20 },
        });
        assert.equal(loaded.ok, true, loaded.error);
        assert.deepEqual(
          await invoke(app, 'plugin:store|get', { rid: loaded.value, key: 'locale' }),
          {
            ok: true,
            value: ['fr', true],
          },
        );
        assert.equal(await readFile(`${file}.corrupt`, 'utf8'), '{"locale": "en", "apiKey": "ab');
        await waitFor('broken.json to be written clean', async () => {
          const value = await readJson(file);
          return value !== undefined && value.locale === 'fr' && value.apiKey === null;
        });
      }));

    it('refuses a store file outside the app data folder', () =>
      explained(app, async () => {
        const outcome = await invoke(app, 'plugin:store|load', { path: '../escape.json' });
        assert.deepEqual(outcome, {
          ok: false,
          error: 'store path must stay inside the app data folder: ../escape.json',
        });
        assert.equal(await exists(path.join(app.dirs.config, 'escape.json')), false);
      }));
  });

  describe('file system', () => {
    it('reads, writes and removes inside the scopes', () =>
      explained(app, async () => {
        const created = await invoke(app, 'plugin:fs|mkdir', {
          path: media,
          options: { recursive: true },
        });
        assert.equal(created.ok, true, created.error);
        const file = path.join(media, 'cover.bin');
        const wrote = await invoke(app, 'plugin:fs|write_file', { path: file, data: [1, 2, 255] });
        assert.equal(wrote.ok, true, wrote.error);
        assert.deepEqual(await invoke(app, 'plugin:fs|exists', { path: file }), {
          ok: true,
          value: true,
        });
        assert.deepEqual(await invoke(app, 'plugin:fs|read_file', { path: file }), {
          ok: true,
          value: [1, 2, 255],
        });
        await mkdir(path.join(appData, 'tmp'), { recursive: true });
        await writeFile(path.join(appData, 'tmp', 'nvram.nv'), 'nv');
        await writeFile(path.join(appData, 'settings.txt'), 'keep');
        const removed = await invoke(app, 'plugin:fs|remove', {
          path: path.join(appData, 'tmp', 'nvram.nv'),
        });
        assert.equal(removed.ok, true, removed.error);
        assert.equal(await exists(path.join(appData, 'tmp', 'nvram.nv')), false);
        // Directly in the app data folder: refused, and the file stays.
        assert.deepEqual(
          await invoke(app, 'plugin:fs|remove', { path: path.join(appData, 'settings.txt') }),
          {
            ok: false,
            error: `forbidden path: ${path.join(appData, 'settings.txt')}`,
          },
        );
        assert.equal(await readFile(path.join(appData, 'settings.txt'), 'utf8'), 'keep');
      }));

    it('refuses escapes through .. and through symbolic links and changes nothing', () =>
      explained(app, async () => {
        await mkdir(media, { recursive: true });
        const outside = path.join(app.dirs.base, 'outside');
        await mkdir(outside, { recursive: true });
        const secret = path.join(outside, 'secret.txt');
        await writeFile(secret, 'secret');
        await symlink(secret, path.join(media, 'link.txt'));
        await symlink(outside, path.join(app.dirs.tmp, 'dirlink'));
        const cases = [
          ['plugin:fs|write_file', { path: `${media}/../../../outside/secret.txt`, data: 'pwned' }],
          ['plugin:fs|write_file', { path: `${media}/../escape.txt`, data: 'pwned' }],
          ['plugin:fs|write_file', { path: path.join(media, 'link.txt'), data: 'pwned' }],
          ['plugin:fs|read_file', { path: path.join(media, 'link.txt') }],
          ['plugin:fs|read_file', { path: path.join(app.dirs.tmp, 'dirlink', 'secret.txt') }],
          [
            'plugin:fs|remove',
            { path: path.join(app.dirs.tmp, 'dirlink'), options: { recursive: true } },
          ],
          ['plugin:fs|mkdir', { path: `${media}/../evil`, options: { recursive: true } }],
        ];
        for (const [cmd, args] of cases) {
          assert.deepEqual(
            await invoke(app, cmd, args),
            { ok: false, error: `forbidden path: ${args.path}` },
            `${cmd} ${args.path}`,
          );
        }
        assert.equal(await readFile(secret, 'utf8'), 'secret');
        assert.equal(await exists(path.join(appLocal, 'escape.txt')), false);
        assert.equal(await exists(path.join(appLocal, 'evil')), false);
        assert.equal(await exists(path.join(app.dirs.tmp, 'dirlink')), true);
      }));

    it('refuses set-id, sticky and group-writable modes and a path holding a NUL', () =>
      explained(app, async () => {
        await mkdir(media, { recursive: true });
        const file = path.join(media, 'VPinballX64.exe');
        for (const mode of [0o6777, 0o4755, 0o1755, 0o777]) {
          assert.deepEqual(
            await invoke(app, 'plugin:fs|write_file', { path: file, data: 'x', options: { mode } }),
            {
              ok: false,
              error:
                'invalid args `mode` for command `write_file`: expected permission bits without set-id, sticky or group/other write',
            },
          );
        }
        assert.equal(await exists(file), false);
        const cut = path.join(media, 'a.png');
        assert.deepEqual(
          await invoke(app, 'plugin:fs|write_file', { path: `${cut}\u0000.txt`, data: 'x' }),
          { ok: false, error: 'Invalid argument (os error 22)' },
        );
        assert.equal(await exists(cut), false);
      }));

    it('refuses an operation the window was not granted', () =>
      explained(app, async () => {
        assert.deepEqual(
          await invoke(app, 'plugin:fs|copy_file', {
            fromPath: '/etc/passwd',
            toPath: path.join(media, 'x'),
          }),
          { ok: false, error: 'fs.copy_file not allowed on window main' },
        );
      }));
  });

  describe('OS information', () => {
    it('answers the host name and the default set', () =>
      explained(app, async () => {
        assert.deepEqual(await invoke(app, 'plugin:os|hostname', {}), {
          ok: true,
          value: os.hostname(),
        });
        assert.deepEqual(await invoke(app, 'plugin:os|platform', {}), { ok: true, value: 'linux' });
        assert.deepEqual(await invoke(app, 'plugin:os|family', {}), { ok: true, value: 'unix' });
        assert.deepEqual(await invoke(app, 'plugin:os|exe_extension', {}), { ok: true, value: '' });
        const arch = await invoke(app, 'plugin:os|arch', {});
        assert.equal(arch.value, { x64: 'x86_64', arm64: 'aarch64' }[os.arch()] ?? arch.value);
      }));
  });

  describe('opener', () => {
    const opened = async () => ((await exists(record)) ? readFile(record, 'utf8') : '');
    // Each call answers once its opener started, so the openers' lines come in any order.
    const sorted = (text) => text.split('\n').filter((line) => line !== '').sort();
    const openedSince = async (before, lines) => {
      const wanted = sorted(`${before}${lines.join('\n')}`);
      await waitFor('the openers to record their targets', async () => (await opened()).split('\n').length > wanted.length);
      assert.deepEqual(sorted(await opened()), wanted);
    };

    it('hands web links and the own contact address to xdg-open and refuses the rest', () =>
      explained(app, async () => {
        const before = await opened();
        const url = 'https://example.org/page?q=1';
        assert.deepEqual(await invoke(app, 'plugin:opener|open_url', { url }), {
          ok: true,
          value: null,
        });
        assert.deepEqual(
          await invoke(app, 'plugin:opener|open_url', {
            url: 'mailto:contact@tavrix.app?attach=/root/.ssh/id_rsa',
          }),
          {
            ok: true,
            value: null,
          },
        );
        for (const refused of [
          'javascript:alert(1)',
          'file:///etc/passwd',
          'tavrix://x',
          'mailto:team@example.org',
          'tel:+33123456789',
        ]) {
          assert.deepEqual(await invoke(app, 'plugin:opener|open_url', { url: refused }), {
            ok: false,
            error: `not allowed to open the URL ${refused}`,
          });
        }
        await openedSince(before, [url, 'mailto:contact@tavrix.app']);
      }));

    it('opens the log folder, refuses other folders and reveals an item through its folder', () =>
      explained(app, async () => {
        const before = await opened();
        const logs = path.join(appLocal, 'logs');
        assert.deepEqual(await invoke(app, 'plugin:opener|open_path', { path: logs }), {
          ok: true,
          value: null,
        });
        assert.deepEqual(await invoke(app, 'plugin:opener|open_path', { path: appData }), {
          ok: false,
          error: `forbidden path: ${appData}`,
        });
        assert.deepEqual(await invoke(app, 'plugin:opener|open_path', { path: `${logs}/..` }), {
          ok: false,
          error: `forbidden path: ${logs}/..`,
        });
        const log = path.join(logs, 'tavrix.log');
        assert.deepEqual(await invoke(app, 'plugin:opener|reveal_item_in_dir', { path: log }), {
          ok: true,
          value: null,
        });
        await openedSince(before, [logs, logs]);
        // Outside the app's folders nothing is shown and nothing tells whether the item exists.
        for (const outside of ['/etc/passwd', path.join(app.dirs.base, 'no-such-file')]) {
          assert.deepEqual(await invoke(app, 'plugin:opener|reveal_item_in_dir', { path: outside }), {
            ok: false,
            error: `forbidden path: ${outside}`,
          });
        }
        assert.deepEqual(sorted(await opened()), sorted(`${before}${logs}\n${logs}\n`));
      }));
  });

  describe('dialogs', () => {
    const xdotool = (args) => run('xdotool', args, { env: app.env });

    // Starts a dialog call, presses key (or keys, in turn) in the window titled title, and answers
    // the call's outcome.
    async function answerDialog(cmd, args, title, key) {
      await app.driver.executeScript(
        `window.__dialogOutcome = undefined;
         window.__TAVRIX__.invoke(arguments[0], arguments[1]).then(
           (value) => { window.__dialogOutcome = { ok: true, value }; },
           (error) => { window.__dialogOutcome = { ok: false, error }; });`,
        cmd,
        args,
      );
      const id = await waitFor(`a window titled "${title}"`, async () => {
        const found = await xdotool(['search', '--onlyvisible', '--name', `^${title}$`]);
        return found.code === 0 ? found.stdout.trim().split('\n')[0] : undefined;
      });
      // No window manager under Xvfb: give the dialog the keyboard, then type.
      const typed = await xdotool(['windowfocus', '--sync', id, 'key', '--clearmodifiers', ...[key].flat()]);
      assert.equal(typed.code, 0, typed.stderr);
      return waitFor(`the ${cmd} call to answer`, () =>
        // WebDriver answers null for undefined: false keeps waitFor waiting.
        app.driver.executeScript('return window.__dialogOutcome || false'),
      );
    }

    it('refuses bad arguments without showing anything', () =>
      explained(app, async () => {
        assert.deepEqual(
          await invoke(app, 'plugin:dialog|message', { message: 'x', kind: 'question' }),
          {
            ok: false,
            error:
              'invalid args `kind` for command `message`: expected "info", "warning" or "error"',
          },
        );
        assert.deepEqual(await invoke(app, 'plugin:dialog|open', { filters: 'vpx' }), {
          ok: false,
          error: 'invalid args `filters` for command `open`: expected a list of {name, extensions}',
        });
        assert.deepEqual(await invoke(app, 'plugin:dialog|ask', { message: 'x' }), {
          ok: false,
          error: 'dialog.ask not allowed on window main',
        });
      }));

    it('shows a question whose Enter takes the safe answer, whose OK answers true and whose Escape answers false', () =>
      explained(app, async () => {
        const args = {
          message: 'Tout réinitialiser ?',
          title: 'E2E confirm',
          kind: 'warning',
          okLabel: 'Réinitialiser',
          cancelLabel: 'Annuler',
        };
        // Enter at once keeps everything: Cancel holds the focus.
        assert.deepEqual(
          await answerDialog('plugin:dialog|message', args, 'E2E confirm', 'Return'),
          {
            ok: true,
            value: false,
          },
        );
        // The next button is OK.
        assert.deepEqual(
          await answerDialog('plugin:dialog|message', args, 'E2E confirm', ['Tab', 'Return']),
          {
            ok: true,
            value: true,
          },
        );
        assert.deepEqual(
          await answerDialog('plugin:dialog|message', args, 'E2E confirm', 'Escape'),
          {
            ok: true,
            value: false,
          },
        );
      }));

    it('lets write_text_file write only where the save dialog answered', () =>
      explained(app, async () => {
        const chosen = path.join(app.dirs.tmp, 'tavrix-gamepad-diagnostics.txt');
        const write = (target) =>
          invoke(app, 'write_text_file', { path: target, contents: 'report' });
        const refused = {
          ok: false,
          error: "failed to write file: the path was not chosen in this page's save dialog",
        };
        assert.deepEqual(await write(chosen), refused);
        assert.equal(await exists(chosen), false);
        const args = { title: 'E2E save', defaultPath: chosen };
        assert.deepEqual(await answerDialog('plugin:dialog|save', args, 'E2E save', 'Return'), {
          ok: true,
          value: chosen,
        });
        assert.deepEqual(await write(chosen), { ok: true, value: null });
        assert.equal(await readFile(chosen, 'utf8'), 'report');
        const bashrc = path.join(app.dirs.home, '.bashrc');
        assert.deepEqual(await write(bashrc), refused);
        assert.equal(await exists(bashrc), false);
      }));

    it('shows a file dialog that answers null when cancelled', () =>
      explained(app, async () => {
        const args = { title: 'E2E open', directory: true, defaultPath: app.dirs.tmp };
        assert.deepEqual(await answerDialog('plugin:dialog|open', args, 'E2E open', 'Escape'), {
          ok: true,
          value: null,
        });
      }));
  });

  // Last: it ends the session the tests above use.
  it('writes unsaved store changes before the program exits', () =>
    explained(app, async () => {
      const loaded = await invoke(app, 'plugin:store|load', {
        path: 'exit.json',
        options: { autoSave: false },
      });
      assert.equal(loaded.ok, true, loaded.error);
      const set = await invoke(app, 'plugin:store|set', {
        rid: loaded.value,
        key: 'lastPlayedTableCode',
        value: 'afm',
      });
      assert.equal(set.ok, true, set.error);
      assert.equal(await exists(path.join(appData, 'exit.json')), false);
      await app.endSession();
      await app.programExited(10_000);
      assert.deepEqual(await readJson(path.join(appData, 'exit.json')), {
        lastPlayedTableCode: 'afm',
      });
    }));
});
