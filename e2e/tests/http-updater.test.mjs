// Downloads with progress and the self-updater, end to end: the page drives the real program
// against update and file servers on loopback.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { access, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';
import { explained, limits, pageAsync, repoRoot, startApp, pageStarted } from '../harness.mjs';

const run = promisify(execFile);
const secretKey = path.join(repoRoot, 'tests/fixtures/keys/updater-test.key');
const platformKey = `linux-${{ x64: 'x86_64', arm64: 'aarch64', ia32: 'i686' }[process.arch]}`;

async function exists(file) {
  try {
    await access(file);
    return true;
  } catch {
    return false;
  }
}

// The minisign tool's signature file text for bytes, made with the test key; the trusted
// comment names the release as the release tooling does.
async function sign(bytes, { version = '3.1.0', platform = platformKey } = {}) {
  const comment = `timestamp:1738320000\tfile:tavrix-${version}.bin\tversion:${version}\tplatform:${platform}`;
  const dir = await mkdtemp(path.join(os.tmpdir(), 'tavrix-sign-'));
  try {
    const file = path.join(dir, 'update.bin');
    await writeFile(file, bytes);
    await run(
      'minisign',
      ['-S', '-s', secretKey, '-m', file, '-x', `${file}.minisig`, '-t', comment],
      {
        timeout: 10_000,
      },
    );
    return await readFile(`${file}.minisig`, 'utf8');
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

function bytesOf(size) {
  const out = Buffer.alloc(size);
  for (let i = 0; i < size; i += 1) out[i] = 97 + ((i * 7 + Math.floor(i / 251)) % 26);
  return out;
}

// The update server the build settings point at, also serving the files the page downloads.
class FakeServer {
  constructor(endpoint) {
    this.endpoint = new URL(endpoint);
    this.routes = new Map();
    this.server = http.createServer((request, response) => {
      const route = this.routes.get(request.url);
      if (!route) {
        response.writeHead(404, { 'Content-Length': 7 });
        response.end('missing');
        return;
      }
      route(request, response);
    });
  }

  async start() {
    await new Promise((resolve, reject) => {
      this.server.once('error', (error) =>
        reject(new Error(`cannot serve updates on ${this.endpoint.host}: ${error.message}`)),
      );
      this.server.listen(Number(this.endpoint.port), this.endpoint.hostname, resolve);
    });
  }

  url(pathname) {
    return `${this.endpoint.origin}${pathname}`;
  }

  file(pathname, bytes) {
    this.routes.set(pathname, (_request, response) => {
      response.writeHead(200, { 'Content-Length': bytes.length });
      // In pieces, so that the page hears of progress more than once.
      const piece = 64 * 1024;
      for (let at = 0; at < bytes.length; at += piece)
        response.write(bytes.subarray(at, at + piece));
      response.end();
    });
  }

  json(pathname, value) {
    const text = JSON.stringify(value);
    this.routes.set(pathname, (_request, response) => {
      response.writeHead(200, {
        'Content-Type': 'application/json',
        'Content-Length': Buffer.byteLength(text),
      });
      response.end(text);
    });
  }

  cutShort(pathname, announced, sent) {
    this.routes.set(pathname, (request, response) => {
      response.writeHead(200, { 'Content-Length': announced });
      response.write(bytesOf(sent), () => request.socket.destroy());
    });
  }

  async stop() {
    this.server.closeAllConnections();
    await new Promise((resolve) => this.server.close(resolve));
  }
}

const download = `(done, url, target) => {
  const api = window.__TAVRIX__;
  const messages = [];
  const onProgress = new api.Channel((message) => messages.push(message));
  api.invoke('plugin:upload|download', { url, path: target, headers: null, onProgress }).then(
    (value) => done({ resolved: value, messages }),
    (reason) => done({ rejected: reason, messages }));
}`;

const checkAndInstall = `(done) => {
  const api = window.__TAVRIX__;
  api.invoke('plugin:updater|check', { timeout: 10000, headers: null }).then((update) => {
    if (update === null) return done({ update: null });
    const events = [];
    const onEvent = new api.Channel((event) => events.push(event));
    return api.invoke('plugin:updater|download_and_install', { rid: update.rid, onEvent }).then(
      (value) => done({ update, resolved: value, events }),
      (reason) => done({ update, rejected: reason, events }));
  }, (reason) => done({ checkRejected: reason }));
}`;

describe('downloads and self-update', () => {
  let app;
  let server;

  before(async () => {
    app = await startApp();
    server = new FakeServer(app.settings.updaterEndpoint);
    await server.start();
    await explained(app, () =>
      app.driver.wait(
        pageStarted(),
        limits.pageLoadMs,
        'the page to start',
      ),
    );
  });

  after(async () => {
    await server?.stop();
    await app?.stop();
  });

  it('downloads a file with progress into place', () =>
    explained(app, async () => {
      const bytes = bytesOf(1_500_000);
      server.file('/files/framework.tvpak', bytes);
      const target = path.join(app.dirs.pageTemp, 'tavrix.tvpak');
      const outcome = await pageAsync(
        app.driver,
        download,
        server.url('/files/framework.tvpak'),
        target,
      );
      assert.equal(outcome.rejected, undefined, `download rejected: ${outcome.rejected}`);
      assert.equal(outcome.resolved, null);
      assert.ok(outcome.messages.length >= 1, 'no progress reported');
      let previous = 0;
      for (const message of outcome.messages) {
        assert.equal(message.progressTotal, bytes.length, JSON.stringify(message));
        assert.ok(message.progress > previous, JSON.stringify(outcome.messages));
        previous = message.progress;
      }
      assert.deepEqual(outcome.messages.at(-1), {
        progress: bytes.length,
        progressTotal: bytes.length,
      });
      assert.ok((await readFile(target)).equals(bytes), 'the downloaded file differs');
      assert.equal(await exists(`${target}.part`), false);
    }));

  it('leaves neither the file nor a .part file after a failed download', () =>
    explained(app, async () => {
      server.cutShort('/files/cut.bin', 500_000, 100_000);
      const cases = [
        {
          url: server.url('/files/absent.bin'),
          error: 'download failed: the server answered with HTTP status 404',
        },
        { url: server.url('/files/cut.bin'), prefix: 'download failed: ' },
      ];
      for (const c of cases) {
        const target = path.join(app.dirs.pageTemp, 'failed.bin');
        const outcome = await pageAsync(app.driver, download, c.url, target);
        assert.equal(outcome.resolved, undefined, `${c.url} resolved`);
        assert.equal(typeof outcome.rejected, 'string');
        if (c.error) assert.equal(outcome.rejected, c.error);
        else assert.ok(outcome.rejected.startsWith(c.prefix), outcome.rejected);
        assert.equal(await exists(target), false, `${target} exists after ${c.url}`);
        assert.equal(await exists(`${target}.part`), false, `${target}.part exists after ${c.url}`);
      }
    }));

  it('downloads and uploads only within the folders the page downloads into', () =>
    explained(app, async () => {
      const bashrc = path.join(app.dirs.home, '.bashrc');
      const staged = path.join(app.dirs.config, app.settings.identifier, 'updates', 'tavrix-update.bin');
      await mkdir(path.dirname(staged), { recursive: true });
      await writeFile(bashrc, 'old');
      await writeFile(staged, 'old');
      server.file('/files/evil.sh', Buffer.from('echo pwned'));
      let uploads = 0;
      server.routes.set('/upload', (_request, response) => {
        uploads += 1;
        response.writeHead(200, { 'Content-Length': 2 });
        response.end('ok');
      });
      for (const target of [bashrc, staged, `${app.dirs.tmp}/../home/.bashrc`]) {
        const outcome = await pageAsync(app.driver, download, server.url('/files/evil.sh'), target);
        assert.equal(outcome.rejected, `forbidden path: ${target}`, target);
      }
      const upload = await pageAsync(
        app.driver,
        `(done, url, file) => window.__TAVRIX__.invoke('plugin:upload|upload', { url, path: file }).then(
           (value) => done({ ok: true, value }), (error) => done({ ok: false, error }))`,
        server.url('/upload'),
        bashrc,
      );
      assert.deepEqual(upload, { ok: false, error: `forbidden path: ${bashrc}` });
      assert.equal(uploads, 0);
      assert.equal(await readFile(bashrc, 'utf8'), 'old');
      assert.equal(await readFile(staged, 'utf8'), 'old');
      await rm(staged);
    }));

  it('refuses a tampered update and stages a signed one', () =>
    explained(app, async () => {
      const staged = path.join(
        app.dirs.config,
        app.settings.identifier,
        'updates',
        'tavrix-update.bin',
      );
      const genuine = bytesOf(300_000);
      const tampered = Buffer.from(genuine);
      tampered[1000] ^= 1;
      const manifest = {
        version: '3.1.0',
        notes: 'Faster tables',
        pub_date: '2025-03-01T10:00:00Z',
        platforms: {
          [platformKey]: { url: server.url('/files/update.bin'), signature: await sign(genuine) },
        },
      };
      server.json('/setup/release.json', manifest);

      server.file('/files/update.bin', tampered);
      const refused = await pageAsync(app.driver, checkAndInstall);
      assert.equal(refused.checkRejected, undefined, `check rejected: ${refused.checkRejected}`);
      assert.equal(refused.update.version, '3.1.0');
      assert.equal(refused.update.currentVersion, '3.0.2');
      assert.equal(refused.rejected, 'update refused: the signature does not match the file');
      assert.equal(await exists(staged), false, 'a tampered update was staged');

      // Genuine bytes of an older release, served as the new one.
      server.file('/files/update.bin', genuine);
      manifest.platforms[platformKey].signature = await sign(genuine, { version: '3.0.1' });
      server.json('/setup/release.json', manifest);
      const replayed = await pageAsync(app.driver, checkAndInstall);
      assert.equal(
        replayed.rejected,
        'update refused: the signature is for version 3.0.1, not 3.1.0',
      );
      assert.equal(await exists(staged), false, 'an older release was staged');
      manifest.platforms[platformKey].signature = await sign(genuine);
      server.json('/setup/release.json', manifest);

      server.file('/files/update.bin', genuine);
      const installed = await pageAsync(app.driver, checkAndInstall);
      assert.equal(installed.rejected, undefined, `install rejected: ${installed.rejected}`);
      assert.equal(installed.resolved, null);
      assert.deepEqual(installed.events[0], {
        event: 'Started',
        data: { contentLength: genuine.length },
      });
      assert.deepEqual(installed.events.at(-1), { event: 'Finished' });
      const chunks = installed.events.slice(1, -1);
      assert.ok(
        chunks.every((e) => e.event === 'Progress'),
        JSON.stringify(installed.events),
      );
      assert.equal(
        chunks.reduce((sum, e) => sum + e.data.chunkLength, 0),
        genuine.length,
      );
      assert.ok((await readFile(staged)).equals(genuine), 'the staged update differs');
    }));

  it('answers null when the server offers no newer version', () =>
    explained(app, async () => {
      server.json('/setup/release.json', { version: '3.0.2', platforms: {} });
      const outcome = await pageAsync(app.driver, checkAndInstall);
      assert.deepEqual(outcome, { update: null });
    }));
});
