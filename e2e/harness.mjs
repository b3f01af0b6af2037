// Starts the real program under WebKitWebDriver, each run in its own throw-away
// HOME and XDG folders, on the current display or a private Xvfb.
import { execFile, spawn } from 'node:child_process';
import { constants as fsConstants } from 'node:fs';
import { access, chmod, mkdir, mkdtemp, readFile, readdir, rm, writeFile } from 'node:fs/promises';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { Condition, WebDriver } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, '..');

export const limits = {
  xvfbStartMs: 10_000,
  driverStartMs: 10_000,
  sessionStartMs: 30_000,
  pageLoadMs: 20_000,
  scriptMs: 10_000,
  quitMs: 5_000,
  processExitMs: 5_000,
  // One test case from its start to its end: about four times the slowest case on a loaded
  // machine (40 s); the waits inside end on their state, so only a hang comes near it.
  caseMs: 150_000,
  // One test file with its set-up, for the runner: about twice the slowest file on a loaded
  // machine (141 s).
  fileMs: 300_000,
};

// How the runner starts each file: a bound for the file as a whole (the runner counts a file
// as one test; each case has its own, shorter one, `explained`), and an exit once its tests
// are over, so that a process group still running after a failure cannot hold the file open.
export const testRunnerArgs = (fileMs = limits.fileMs) => [
  '--test',
  `--test-timeout=${fileMs}`,
  '--test-force-exit',
  '--test-reporter=spec',
];

const outputTailBytes = 16 * 1024;

// The title of the page's entry document (the X window keeps the product name).
const pageTitle = 'Tavrix is loading...';

// The page has started: its entry document is in, and either still carries its start title or the
// app has mounted and named the page itself (a fast start does both before the first look).
export const pageStarted = () =>
  new Condition('the page to start', (driver) =>
    driver.executeScript(
      `return document.readyState !== 'loading' &&
        (document.title === ${JSON.stringify(pageTitle)} || !!document.getElementById('app')?.__vue_app__);`,
    ),
  );

export async function readBuildSettings() {
  return JSON.parse(await readFile(path.join(repoRoot, 'build-settings.json'), 'utf8'));
}

// Polls `probe` until it returns something other than undefined/false, within `timeoutMs`.
export async function waitFor(what, probe, { timeoutMs = 10_000, intervalMs = 50 } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value;
      lastError = undefined;
    } catch (error) {
      lastError = error;
    }
    if (Date.now() >= deadline) {
      const reason = lastError ? ` (last error: ${lastError.message ?? lastError})` : '';
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${reason}`);
    }
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${ms} ms: ${what}`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export function run(file, args, options = {}) {
  return new Promise((resolve) => {
    execFile(file, args, { timeout: 10_000, ...options }, (error, stdout, stderr) => {
      resolve({ code: error ? (error.code ?? 1) : 0, stdout, stderr, error });
    });
  });
}

// Keeps the last bytes a process wrote, to explain a failure.
class OutputTail {
  #chunks = [];
  #size = 0;

  push(label, chunk) {
    const text = chunk.toString('utf8');
    this.#chunks.push(`[${label}] ${text}`);
    this.#size += text.length;
    while (this.#size > outputTailBytes && this.#chunks.length > 1) {
      this.#size -= this.#chunks.shift().length;
    }
  }

  text() {
    return this.#chunks.join('');
  }
}

async function assertExecutable(file, hint) {
  try {
    await access(file, fsConstants.X_OK);
  } catch {
    throw new Error(`${file} is not an executable file; ${hint}`);
  }
}

export function programPath() {
  const fromEnv = process.env.TAVRIX_PROGRAM;
  return path.resolve(
    fromEnv && fromEnv.length > 0 ? fromEnv : path.join(repoRoot, 'build-test/src/tavrix'),
  );
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// A started child process we own: its own process group, so that ending it also ends
// whatever it spawned (WebKitWebDriver starts the program, the program its web processes).
class Owned {
  constructor(name, child, tail) {
    this.name = name;
    this.child = child;
    this.tail = tail;
    this.exited = new Promise((resolve) => {
      child.once('exit', (code, signal) => resolve({ code, signal }));
    });
    this.exitInfo = undefined;
    this.exited.then((info) => {
      this.exitInfo = info;
    });
    child.stdout?.on('data', (chunk) => tail.push(`${name} stdout`, chunk));
    child.stderr?.on('data', (chunk) => tail.push(`${name} stderr`, chunk));
    ownGroup(child);
  }

  signalGroup(signal) {
    try {
      process.kill(-this.child.pid, signal);
    } catch {
      // The group is already gone.
    }
  }

  async stop() {
    if (this.exitInfo === undefined) {
      this.signalGroup('SIGTERM');
      const ended = await Promise.race([
        this.exited.then(() => true),
        new Promise((resolve) => setTimeout(() => resolve(false), limits.processExitMs)),
      ]);
      if (!ended) this.signalGroup('SIGKILL');
      await withTimeout(this.exited, limits.processExitMs, `${this.name} to exit after SIGKILL`);
    }
    // Children may outlive the group leader; end the rest of the group too.
    this.signalGroup('SIGKILL');
    liveGroups.delete(this.child.pid);
  }
}

// Every process group this test process started and that may still run; ended on every way
// out of the process, its after() hooks skipped included: the end of the process, and the
// signals with which a runner ends a file at its limit or on an interruption.
const liveGroups = new Set();

function endLiveGroups() {
  for (const pid of liveGroups) {
    try {
      process.kill(-pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
  liveGroups.clear();
}

process.once('exit', endLiveGroups);
// Only in a process that owns groups: a program that uses the harness's helpers keeps its own
// way of ending on a signal.
let onSignals = false;
function endOnSignals() {
  if (onSignals) return;
  onSignals = true;
  for (const [signal, number] of [
    ['SIGTERM', 15],
    ['SIGINT', 2],
    ['SIGHUP', 1],
  ]) {
    process.once(signal, () => {
      endLiveGroups();
      process.exit(128 + number);
    });
  }
}

// Counts a child started with `detached: true` (a process group of its own) among those ended
// on the way out, until the function it returns is called once its owner has ended it.
export function ownGroup(child) {
  endOnSignals();
  liveGroups.add(child.pid);
  return () => liveGroups.delete(child.pid);
}

function spawnOwned(name, file, args, options, tail) {
  const child = spawn(file, args, { ...options, detached: true });
  return new Promise((resolve, reject) => {
    child.once('error', (error) =>
      reject(new Error(`could not start ${name} (${file}): ${error.message}`)),
    );
    child.once('spawn', () => resolve(new Owned(name, child, tail)));
  });
}

// A display number no X server holds: a random one far above those that servers choosing
// their own (-displayfd counts up from 0) take, without a lock or socket file.
async function unusedDisplayNumber() {
  for (;;) {
    const number = 1000 + Math.floor(Math.random() * 30_000);
    const taken = await Promise.all(
      [`/tmp/.X${number}-lock`, `/tmp/.X11-unix/X${number}`].map((file) =>
        access(file).then(
          () => true,
          () => false,
        ),
      ),
    );
    if (!taken.includes(true)) return number;
  }
}

// screen: { size: "WIDTHxHEIGHT", framebufferDir } — framebufferDir gets the screen's
// pixels as the XWD file Xvfb_screen0, for pictures of native windows.
async function startXvfbOn(number, tail, screen = {}) {
  // An explicit display: the server takes its lock before it makes its sockets, so a number
  // held by a server in another network namespace fails cleanly here instead of replacing
  // that server's socket file (-displayfd alone only notices servers of its own namespace).
  // -displayfd still says when it accepts clients.
  const child = spawn(
    'Xvfb',
    [
      `:${number}`,
      '-displayfd',
      '3',
      '-screen',
      '0',
      `${screen.size ?? '1920x1080'}x24`,
      ...(screen.framebufferDir ? ['-fbdir', screen.framebufferDir] : []),
      '-nolisten',
      'tcp',
    ],
    {
      stdio: ['ignore', 'pipe', 'pipe', 'pipe'],
      detached: true,
    },
  );
  const owned = await new Promise((resolve, reject) => {
    child.once('error', (error) => reject(new Error(`could not start Xvfb: ${error.message}`)));
    child.once('spawn', () => resolve(new Owned('Xvfb', child, tail)));
  });
  try {
    const display = await withTimeout(
      new Promise((resolve, reject) => {
        let text = '';
        child.stdio[3].on('data', (chunk) => {
          text += chunk.toString();
          const match = /^(\d+)\n/.exec(text);
          if (match) resolve(`:${match[1]}`);
        });
        owned.exited.then(({ code, signal }) => {
          const error = new Error(`Xvfb exited early (code ${code}, signal ${signal})`);
          error.displayTaken = true;
          reject(error);
        });
      }),
      limits.xvfbStartMs,
      'Xvfb to report its display',
    );
    child.stdio[3].destroy();
    await waitFor(
      'the X server to answer',
      async () => (await run('xdpyinfo', ['-display', display])).code === 0,
      {
        timeoutMs: limits.xvfbStartMs,
      },
    );
    return { owned, display };
  } catch (error) {
    await owned.stop();
    throw error;
  }
}

// A private Xvfb on a display number no other server holds: { owned, display }; its output goes
// to `tail`.
export async function startXvfb(tail = new OutputTail(), screen = {}) {
  for (let attempt = 1; ; attempt += 1) {
    try {
      return await startXvfbOn(await unusedDisplayNumber(), tail, screen);
    } catch (error) {
      // Another server took the number first.
      if (!error.displayTaken || attempt >= 5) throw error;
    }
  }
}

async function makeDirs() {
  const base = await mkdtemp(path.join(os.tmpdir(), 'tavrix-e2e-'));
  const dirs = {
    base,
    home: path.join(base, 'home'),
    config: path.join(base, 'config'),
    data: path.join(base, 'data'),
    cache: path.join(base, 'cache'),
    runtime: path.join(base, 'runtime'),
    tmp: path.join(base, 'tmp'),
  };
  for (const [key, dir] of Object.entries(dirs)) {
    if (key !== 'base') await mkdir(dir, { recursive: true });
  }
  await chmod(dirs.runtime, 0o700);
  return dirs;
}

// The processes whose parent is `pid` (WebKitWebDriver's child is the program). Each
// thread lists the children it forked.
async function childPids(pid) {
  const result = [];
  let tasks;
  try {
    tasks = await readdir(`/proc/${pid}/task`);
  } catch {
    return result;
  }
  for (const task of tasks) {
    try {
      const text = await readFile(`/proc/${pid}/task/${task}/children`, 'utf8');
      for (const child of text.trim().split(/\s+/)) if (child !== '') result.push(Number(child));
    } catch {
      // The thread ended while we looked.
    }
  }
  return result;
}

async function isRunning(pid) {
  try {
    const stat = await readFile(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// WebKitWebDriver keeps waiting for a program that already exited; notice it sooner.
function watchEarlyExit(webdriver) {
  let timer;
  const failed = new Promise((_, reject) => {
    let seen = false;
    const startedAt = Date.now();
    timer = setInterval(async () => {
      if (webdriver.exitInfo) {
        reject(new Error(`WebKitWebDriver exited: ${JSON.stringify(webdriver.exitInfo)}`));
        return;
      }
      const running = (await childPids(webdriver.child.pid)).length > 0;
      if (running) seen = true;
      // A program that exits at once may never be seen; give it a second to appear.
      else if (seen || Date.now() - startedAt > 1000)
        reject(new Error('the program exited before the WebDriver session started'));
    }, 100);
  });
  // Only ever read through the race; a late rejection must not count as unhandled.
  failed.catch(() => undefined);
  return { failed, cancel: () => clearInterval(timer) };
}

// A shell script WebKitWebDriver starts in place of the program: it runs the program and
// writes its exit status (128 + the signal for one that a signal ended) to exitFile.
async function writeExitRecorder(dirs, program) {
  const script = path.join(dirs.base, 'record-exit.sh');
  const exitFile = path.join(dirs.base, 'exit-status');
  const quote = (text) => `'${text.replaceAll("'", "'\\''")}'`;
  await writeFile(
    script,
    `#!/bin/sh\n${quote(program)} "$@"\necho $? > ${quote(exitFile)}.part\nmv ${quote(exitFile)}.part ${quote(exitFile)}\n`,
    { mode: 0o700 },
  );
  return { script, exitFile };
}

/**
 * Starts WebKitWebDriver and, through it, the program with its automation flag.
 * Resolves with { driver, dirs, display, env, program, programPid, settings, logFile(),
 * programExited(ms), endSession(), failureReport(), stop() }; with { recordExit: true } also
 * exitStatus(ms), the program's exit status once it has ended; with { cwd } the program
 * starts in that folder.
 */
// screen: the private Xvfb's screen (see startXvfbOn); ignored on a given DISPLAY.
// accessibility: the program starts with its accessibility bridge on the session bus's AT-SPI
// bus (see atspi.mjs), as under a screen reader.
export async function startApp({ recordExit = false, cwd, screen, accessibility = false } = {}) {
  const program = programPath();
  await assertExecutable(
    program,
    'build the program first (cmake --build build-test --target tavrix) or set TAVRIX_PROGRAM to it',
  );
  const driverBinary = process.env.WEBKIT_WEBDRIVER || '/usr/bin/WebKitWebDriver';
  await assertExecutable(driverBinary, 'install the Debian package webkit2gtk-driver');
  const settings = await readBuildSettings();

  const tail = new OutputTail();
  const started = [];
  let dirs;
  let driver;

  // Deletes the WebDriver session, which closes the program's windows; once only.
  const endSession = async () => {
    const current = driver;
    driver = undefined;
    if (!current) return;
    try {
      await withTimeout(current.quit(), limits.quitMs, 'WebDriver session to end');
    } catch (error) {
      // Selenium's decoded errors often carry only a name.
      throw new Error(`ending the WebDriver session failed: ${error.name}: "${error.message}"`);
    }
  };

  const logFile = () => path.join(dirs.data, settings.identifier, 'logs', 'tavrix.log');

  const stop = async () => {
    const problems = [];
    if (driver) {
      // A session that cannot end cleanly is a finding of endSession(); here the processes
      // are ended anyway.
      await endSession().catch((error) => {
        process.stderr.write(`e2e: ${error.message}\n`);
      });
    }
    while (started.length > 0) {
      const owned = started.pop();
      try {
        await owned.stop();
      } catch (error) {
        problems.push(error);
      }
    }
    if (dirs) {
      if (process.env.TAVRIX_E2E_KEEP === '1') {
        process.stderr.write(`e2e: kept the run's folders in ${dirs.base}\n`);
      } else {
        await rm(dirs.base, { recursive: true, force: true });
      }
      dirs = undefined;
    }
    if (problems.length > 0) {
      throw new Error(
        `stopping the program left problems: ${problems.map((p) => p.message).join('; ')}`,
      );
    }
  };

  const failureReport = async () => {
    // The program inherits WebKitWebDriver's streams, so its own output is in there too.
    const lines = [
      '--- output of WebKitWebDriver and of the program it started (last bytes) ---',
      tail.text() || '(nothing written)',
    ];
    const driverProcess = started.find((o) => o.name === 'WebKitWebDriver');
    if (driverProcess?.exitInfo) {
      lines.push(`WebKitWebDriver exited: ${JSON.stringify(driverProcess.exitInfo)}`);
    }
    if (dirs) {
      try {
        const text = await readFile(logFile(), 'utf8');
        lines.push(`--- ${logFile()} (last bytes) ---`, text.slice(-outputTailBytes));
      } catch (error) {
        lines.push(`--- no program log: ${error.message}`);
      }
    }
    return lines.join('\n');
  };

  try {
    dirs = await makeDirs();
    // The page's temporary folder: the program's private one inside TMPDIR.
    dirs.pageTemp = path.join(dirs.tmp, `${settings.identifier}-tmp-${process.getuid()}`);
    let display = process.env.DISPLAY;
    if (!display) {
      const xvfb = await startXvfb(tail, screen);
      started.push(xvfb.owned);
      display = xvfb.display;
    }

    const env = {
      ...process.env,
      DISPLAY: display,
      HOME: dirs.home,
      XDG_CONFIG_HOME: dirs.config,
      XDG_DATA_HOME: dirs.data,
      XDG_CACHE_HOME: dirs.cache,
      XDG_RUNTIME_DIR: dirs.runtime,
      TMPDIR: dirs.tmp,
      GDK_BACKEND: 'x11',
      // No accessibility bus here unless asked for; without this GTK waits for one and warns.
      NO_AT_BRIDGE: '1',
    };
    if (accessibility) {
      delete env.NO_AT_BRIDGE;
      await enableAccessibility(env);
    }
    delete env.WAYLAND_DISPLAY;
    delete env.TAVRIX_PROGRAM;

    const port = await freePort();
    const webdriver = await spawnOwned(
      'WebKitWebDriver',
      driverBinary,
      [`--port=${port}`, '--host=local'],
      { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] },
      tail,
    );
    started.push(webdriver);
    const url = `http://127.0.0.1:${port}`;
    await waitFor(
      `WebKitWebDriver to answer on ${url}`,
      async () => {
        if (webdriver.exitInfo)
          throw new Error(`WebKitWebDriver exited: ${JSON.stringify(webdriver.exitInfo)}`);
        const response = await fetch(`${url}/status`, { signal: AbortSignal.timeout(1000) });
        return response.ok;
      },
      { timeoutMs: limits.driverStartMs },
    );

    const recorder = recordExit ? await writeExitRecorder(dirs, program) : undefined;
    const capabilities = {
      'webkitgtk:browserOptions': { binary: recorder?.script ?? program, args: ['--automation'] },
    };
    const session = WebDriver.createSession(new Executor(new HttpClient(url)), capabilities);
    const earlyExit = watchEarlyExit(webdriver);
    try {
      await withTimeout(
        Promise.race([session.getSession(), earlyExit.failed]),
        limits.sessionStartMs,
        'WebDriver session (program start)',
      );
    } finally {
      earlyExit.cancel();
    }
    driver = session;
    // WebKitWebDriver starts the program (or the script that runs it) as its child.
    let programPid = await waitFor(
      'the program process under WebKitWebDriver',
      async () => (await childPids(webdriver.child.pid))[0],
      { timeoutMs: limits.driverStartMs },
    );
    if (recorder) {
      const scriptPid = programPid;
      programPid = await waitFor(
        'the program process under its exit recorder',
        async () => (await childPids(scriptPid))[0],
        { timeoutMs: limits.driverStartMs },
      );
    }
    await driver.manage().setTimeouts({ script: limits.scriptMs, pageLoad: limits.pageLoadMs });

    return {
      driver,
      dirs,
      display,
      program,
      settings,
      logFile,
      env,
      programPid,
      // Resolves once the program has exited (or is a zombie), within `timeoutMs`.
      programExited: (timeoutMs) =>
        waitFor('the program to exit', async () => !(await isRunning(programPid)), { timeoutMs }),
      exitStatus: async (timeoutMs) => {
        if (!recorder)
          throw new Error('start the program with { recordExit: true } to learn its exit status');
        const text = await waitFor(
          "the program's exit status",
          async () => readFile(recorder.exitFile, 'utf8').catch(() => undefined),
          { timeoutMs },
        );
        return Number(text.trim());
      },
      endSession,
      failureReport,
      stop,
    };
  } catch (error) {
    const report = await failureReport().catch(() => '');
    await stop().catch(() => undefined);
    error.message = `could not start the program: ${error.message}\n${report}`;
    throw error;
  }
}

// Tells the session's accessibility bus that a screen reader runs, so that the toolkit and the
// web engine build their trees. The session bus starts that bus on demand; its socket goes in
// the run's own runtime folder, not in the shared home's cache where another run's would be.
async function enableAccessibility(env) {
  if (!env.DBUS_SESSION_BUS_ADDRESS) throw new Error('the accessibility bus needs a session bus');
  const calls = [
    ['--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus', '--method',
      'org.freedesktop.DBus.UpdateActivationEnvironment', `{'XDG_RUNTIME_DIR': '${env.XDG_RUNTIME_DIR}'}`],
    ...['IsEnabled', 'ScreenReaderEnabled'].map((property) => [
      '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus', '--method',
      'org.freedesktop.DBus.Properties.Set', 'org.a11y.Status', property, '<true>',
    ]),
  ];
  for (const call of calls) {
    const result = await run('gdbus', ['call', '--session', ...call], { env });
    if (result.code !== 0) throw new Error(`cannot enable the accessibility bus: ${result.stderr}`);
  }
}

// Runs a test body and, when it fails, adds what the program and the driver wrote.
export async function explained(app, body, { limitMs = limits.caseMs } = {}) {
  let timer;
  const bound = new Promise((_, reject) => {
    timer = setTimeout(
      () => reject(new Error(`the test case was still running after ${limitMs / 1000} s`)),
      limitMs,
    );
  });
  const running = Promise.resolve().then(body);
  // A case that ran out of time may still fail later, once nothing waits for it.
  running.catch(() => undefined);
  try {
    return await Promise.race([running, bound]);
  } catch (error) {
    const report = app
      ? await app.failureReport().catch((e) => `(no report: ${e.message})`)
      : '(program not started)';
    if (error instanceof Error) {
      // Selenium's decoded errors often carry only a name.
      error.message = `${error.message || error.name}\n${report}`;
      throw error;
    }
    throw new Error(`${String(error)}\n${report}`);
  } finally {
    clearTimeout(timer);
  }
}

// Runs `script` in the page; it calls `done(value)` once. Resolves with that value.
export function pageAsync(driver, script, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1);
     try { (${script})(done, ...args); } catch (error) { done({ thrown: String(error) }); }`,
    ...args,
  );
}
