// What the tests of a web process that ends under the running program share: its processes,
// their ends, the page's answers and the log.
import { readFile, readdir } from 'node:fs/promises';
import { limits, pageAsync, run, waitFor } from '../harness.mjs';

export const shellLine = (level, text) => `[${level}][tavrix_desktop_lib::shell] ${text}\n`;
export const reloaded = shellLine('WARN', '[bridge] the web process of window main crashed; loading the page again');

// The program's web processes: its children of that name (cut to the kernel's 15 characters).
export async function webProcesses(programPid) {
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
export const newWebProcesses = (app, ended) =>
  waitFor(
    'a new web process',
    async () => {
      const fresh = (await webProcesses(app.programPid)).filter((pid) => !ended.has(pid));
      return fresh.length > 0 ? fresh : undefined;
    },
    { timeoutMs: limits.pageLoadMs },
  );

export function killAll(pids, ended) {
  for (const pid of pids) {
    process.kill(pid, 'SIGKILL');
    ended.add(pid);
  }
}

// The page has started and its bridge answers a call. WebDriver ends its session when the web
// process ends: the page that comes back is reached through a new one.
export const pageAnswers = (driver) =>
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

export const log = (app) => readFile(app.logFile(), 'utf8').catch(() => '');
export const logHas = (app, what, line) =>
  waitFor(what, async () => (await log(app)).includes(line), { timeoutMs: limits.pageLoadMs });

export const windowNamed = (app, title) =>
  waitFor(`the window "${title}"`, async () => {
    const found = await run('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { env: app.env });
    return found.code === 0 ? found.stdout.trim().split('\n')[0] : undefined;
  });

