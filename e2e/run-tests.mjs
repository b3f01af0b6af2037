// Runs the test files (all of tests/*.test.mjs, or those named on the command line) side by
// side, TAVRIX_E2E_JOBS at a time, each program on its own Xvfb.
//
// Each file runs in a network namespace of its own, with its own loopback and its own session
// bus (a bus' abstract sockets belong to the namespace that made them), so every file can serve
// the web API and the game server on the build's fixed ports. Where no namespace can be made, the files
// share one bus, and those that serve the web API on the fixed port run one after another once
// the others are done, so that no other program talks to their fake.
//
// A file's output is printed as one block once it has ended.
import { spawn, spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { limits, testRunnerArgs } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const named = process.argv.slice(2);
const files =
  named.length > 0
    ? named.map((file) => path.relative(here, path.resolve(file)))
    : readdirSync(path.join(here, 'tests'))
        .filter((name) => name.endsWith('.test.mjs'))
        .sort()
        .map((name) => path.join('tests', name));
const jobs = Math.max(1, Number.parseInt(process.env.TAVRIX_E2E_JOBS ?? '1', 10) || 1);
const testArgs = testRunnerArgs();

// The command prefix that runs a command in a fresh network namespace with `lo` up, or
// undefined when this machine allows none (root makes one directly; anyone else through a
// user namespace that maps them to themselves) or TAVRIX_E2E_NAMESPACES=0 asks for none.
function namespacePrefix() {
  if (process.env.TAVRIX_E2E_NAMESPACES === '0') return undefined;
  const candidates = [];
  if (process.getuid?.() === 0) candidates.push(['unshare', '--net']);
  candidates.push(['unshare', '--net', '--map-current-user']);
  for (const prefix of candidates) {
    const probe = spawnSync(prefix[0], [...prefix.slice(1), 'ip', 'link', 'set', 'lo', 'up'], {
      stdio: 'ignore',
    });
    if (probe.status === 0) return prefix;
  }
  return undefined;
}

const usesFixedPort = (file) =>
  readFileSync(path.join(here, file), 'utf8').includes('./boot-support.mjs');

// "case — first line of its error" for each failed case of a spec reporter's output, from the
// summary it ends with.
function failedCases(output) {
  const lines = output.split('\n');
  const summary = lines.findIndex((line) => line.startsWith('✖ failing tests:'));
  if (summary < 0) return [];
  const found = [];
  for (let i = summary + 1; i < lines.length; i += 1) {
    const name = /^✖ (.*?)(?: \([\d.]+ms\))?$/.exec(lines[i]);
    if (!name) continue;
    const error = lines.slice(i + 1).find((line) => line.trim() !== '') ?? '';
    found.push(`${name[1]} — ${error.trim().slice(0, 300)}`);
  }
  return found;
}

// What a run started and left behind ends with its group: a session bus, and the accessibility
// bus launcher with its own bus that the session bus started, outlive the command that made
// them under another parent, but stay in the command's process group.
function endGroup(pid) {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // Nothing of it is left.
  }
}

// Runs one file, its output kept until it ends and then printed in one block.
function runFile(file, command) {
  return new Promise((resolve) => {
    const started = Date.now();
    // A process group of its own, ended as a whole when the run is interrupted.
    const child = spawn(command[0], command.slice(1), {
      cwd: here,
      stdio: ['ignore', 'pipe', 'pipe'],
      detached: true,
    });
    running.add(child);
    // The file's own bound should end it; past it, the runner ends the file's group itself
    // (the file's process then ends the groups it started).
    const signalFile = (signal) => {
      try {
        process.kill(-child.pid, signal);
      } catch {
        // Already gone.
      }
    };
    const overdue = setTimeout(() => {
      signalFile('SIGTERM');
      setTimeout(() => signalFile('SIGKILL'), limits.processExitMs).unref();
    }, limits.fileMs + limits.sessionStartMs);
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.stderr.on('data', (chunk) => chunks.push(chunk));
    // On its exit, not once its output closes: what it left behind may hold that output open.
    child.once('exit', () => endGroup(child.pid));
    const finish = (status, reason) => {
      clearTimeout(overdue);
      running.delete(child);
      const seconds = ((Date.now() - started) / 1000).toFixed(1);
      const verdict = status === 0 ? 'passed' : `FAILED (${reason})`;
      process.stdout.write(
        `\n=== ${file}\n${Buffer.concat(chunks).toString('utf8')}=== ${file}: ${verdict} in ${seconds} s\n`,
      );
      resolve({ file, status, seconds, failures: failedCases(Buffer.concat(chunks).toString('utf8')) });
    };
    child.once('error', (error) => finish(1, error.message));
    child.once('close', (code, signal) =>
      finish(code === 0 ? 0 : 1, signal ? `signal ${signal}` : `exit code ${code}`),
    );
  });
}

// Runs the files, `concurrency` at a time, each through commandFor(file).
async function runAllFiles(list, concurrency, commandFor) {
  const results = [];
  const queue = [...list];
  const worker = async () => {
    while (queue.length > 0) {
      const file = queue.shift();
      results.push(await runFile(file, commandFor(file)));
    }
  };
  await Promise.all(Array.from({ length: Math.min(concurrency, list.length) }, worker));
  return results;
}

const running = new Set();
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => {
    for (const child of running) {
      try {
        process.kill(-child.pid, signal);
      } catch {
        // Already gone.
      }
    }
    process.exitCode = 1;
  });
}

const started = Date.now();
const prefix = namespacePrefix();
let results;
if (prefix) {
  const inNamespace = (file) => [
    ...prefix,
    'sh',
    '-c',
    'ip link set lo up && exec dbus-run-session -- "$@"',
    'sh',
    process.execPath,
    ...testArgs,
    file,
  ];
  results = await runAllFiles(files, jobs, inNamespace);
} else {
  if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
    // One bus for the whole run: this runner again, under a bus of its own, in a group of its
    // own that ends with it.
    const again = [process.argv[1], ...named];
    const child = spawn('dbus-run-session', ['--', process.execPath, ...again], {
      stdio: 'inherit',
      detached: true,
    });
    running.add(child);
    const status = await new Promise((resolve) => {
      child.once('error', () => resolve(1));
      child.once('exit', (code) => resolve(code ?? 1));
    });
    running.delete(child);
    endGroup(child.pid);
    process.exit(status);
  }
  console.log(
    'e2e: no network namespace allowed here (unshare --net): the files share one session bus, and those on the fixed web API port run one at a time',
  );
  const onBus = (file) => [process.execPath, ...testArgs, file];
  results = [
    ...(await runAllFiles(
      files.filter((file) => !usesFixedPort(file)),
      jobs,
      onBus,
    )),
    ...(await runAllFiles(files.filter(usesFixedPort), 1, onBus)),
  ];
}

const failed = results.filter((result) => result.status !== 0);
// The failed cases with the first line of their error, last, where a cut log still shows them.
for (const result of failed) {
  for (const line of result.failures) console.log(`e2e: ${result.file}: ${line}`);
}
const total = ((Date.now() - started) / 1000).toFixed(1);
console.log(
  `\ne2e: ${results.length - failed.length} of ${results.length} files passed in ${total} s` +
    (failed.length > 0 ? `; failed: ${failed.map((result) => result.file).join(', ')}` : ''),
);
process.exit(failed.length > 0 || results.length < files.length ? 1 : (process.exitCode ?? 0));
