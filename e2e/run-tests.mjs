// Runs the test files: side by side (TAVRIX_E2E_JOBS at a time, each program on its own Xvfb),
// except those that serve the web API on the build's fixed port, which run one after another
// once the others are done so that no other program talks to their fake.
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const files = readdirSync(path.join(here, 'tests'))
  .filter((name) => name.endsWith('.test.mjs'))
  .map((name) => path.join('tests', name));
const usesFixedPort = (file) => readFileSync(path.join(here, file), 'utf8').includes('./boot-support.mjs');
const jobs = process.env.TAVRIX_E2E_JOBS ?? '1';

function runFiles(list, concurrency) {
  if (list.length === 0) return 0;
  const args = ['--test', `--test-concurrency=${concurrency}`, '--test-timeout=180000', ...list];
  return spawnSync(process.execPath, args, { cwd: here, stdio: 'inherit' }).status ?? 1;
}

const sideBySide = runFiles(files.filter((file) => !usesFixedPort(file)), jobs);
const oneByOne = runFiles(files.filter(usesFixedPort), 1);
process.exit(sideBySide || oneByOne);
