// Markdown from the network is never parsed on the page thread: a worker renders one text at
// a time within a time budget, and the page shows the plain text until it answers. The worker
// starts with the first text, or ahead of it where a page is about to need one (a table's
// description while it is fetched), and is then kept warm: it first renders a sample, whose
// time tells how fast the machine is at that moment, and the budget grows with it. A worker
// past its budget is ended and a new one warmed at once. A text that ran out of time is tried
// again when shown again, unless it took longer than the budget the machine's last measured
// speed allows; a render nobody waits for any more is dropped, or its worker ended. Texts past
// the size and nesting limits never reach the worker.
import { pictureOrigins } from '../api/picture-hosts';
import { isPastMarkdownLimits, plainMarkdown } from './markdown';
import type { MarkdownAnswer, MarkdownRequest } from './markdown-messages';

// Long enough for the largest ordinary body on a quiet machine, worker start included.
export const markdownTimeBudgetMs = 4000;
// The budget is also at least this many times the sample's time: an ordinary body at the
// size limit takes about 15 times as long as the sample.
export const sampleTimesInBudget = 100;
const remembered = 48;

// Ordinary news Markdown of about 4 KiB, with what most bodies hold.
const sampleBlock = [
  '## Season update',
  'This week brings **three new tables** and a _few_ fixes. See the [notes](https://tavrix.invalid/notes).',
  '- Attack from Mars\n- Medieval Madness\n- Twilight Zone',
  '> Thanks to every player who sent a report.',
  '1. Open the library\n2. Pick a table\n3. Press play',
].join('\n\n');
const markdownSample = Array.from({ length: 12 }, () => sampleBlock).join('\n\n');

export interface MarkdownWorker {
  onmessage: ((event: MessageEvent<MarkdownAnswer>) => void) | null;
  onerror: ((event: ErrorEvent) => void) | null;
  onmessageerror: ((event: MessageEvent) => void) | null;
  postMessage(message: MarkdownRequest): void;
  terminate(): void;
}

function pageWorker(): MarkdownWorker {
  return new Worker(new URL('./markdown.worker.ts', import.meta.url), {
    type: 'module',
    name: 'markdown',
  });
}

let startWorker: () => MarkdownWorker = pageWorker;

interface Job {
  key: string;
  markdown: string;
  artOrigins: string[];
  waiters: number;
  resolve: (html: string) => void;
}

// job: null for the sample.
interface Running {
  id: number;
  job: Job | null;
  started: number;
  timer: ReturnType<typeof setTimeout>;
}

const results = new Map<string, string>();
const pending = new Map<string, { job: Job; answer: Promise<string> }>();
// Texts that ran out of time, with how long they had.
const timedOut = new Map<string, number>();
const queue: Job[] = [];
let worker: MarkdownWorker | null = null;
let running: Running | null = null;
let lastId = 0;
// The sample's time on the latest warm worker; a new worker renders it before anything else
// while this is unknown.
let sampleMs: number | null = null;

// The origins pictures may load from, by the rule every outside picture follows.
const artOrigins = pictureOrigins;

function keyOf(markdown: string, origins: readonly string[]): string {
  return `${origins.join(' ')}\n${markdown}`;
}

// The longest a text may take, however slow the machine.
const longestBudgetMs = 20_000;

function budgetMs(): number {
  const bySample = Math.min(longestBudgetMs, sampleTimesInBudget * (sampleMs ?? 0));
  return Math.max(markdownTimeBudgetMs, bySample);
}

// Keeps the latest entries only.
function keep<T>(map: Map<string, T>, key: string, value: T): void {
  map.delete(key);
  map.set(key, value);
  for (const oldest of map.keys()) {
    if (map.size <= remembered) break;
    map.delete(oldest);
  }
}

function stopWorker(): void {
  worker?.terminate();
  worker = null;
}

// shown: the HTML to remember, or null for the plain text this once.
function settle(job: Job, shown: string | null): void {
  pending.delete(job.key);
  if (shown !== null) {
    keep(results, job.key, shown);
    timedOut.delete(job.key);
  }
  job.resolve(shown ?? plainMarkdown(job.markdown));
}

// answer: null when the worker failed, ran out of time or was ended.
function finish(id: number, answer: MarkdownAnswer | null): void {
  if (running?.id !== id) return;
  clearTimeout(running.timer);
  const { job } = running;
  running = null;
  if (job === null) {
    // Without a time, the next worker starts without a sample.
    sampleMs = typeof answer?.ms === 'number' ? answer.ms : (sampleMs ?? 0);
  } else if (answer === null) {
    settle(job, null);
  } else {
    // A text the worker could not render stays plain.
    settle(job, typeof answer.html === 'string' ? answer.html : plainMarkdown(job.markdown));
  }
  startNext();
}

function failRunning(): void {
  stopWorker();
  if (running !== null) finish(running.id, null);
}

// Ends the worker at its task; the next one starts with a sample, and so warm.
function endRunning(): void {
  sampleMs = null;
  failRunning();
}

function runOutOfTime(): void {
  if (running === null) return;
  const { job, started } = running;
  if (job === null) {
    // The machine is slower than the sample's budget: the longest budget.
    sampleMs = budgetMs();
    failRunning();
    return;
  }
  keep(timedOut, job.key, performance.now() - started);
  endRunning();
}

function currentWorker(): MarkdownWorker {
  if (worker !== null) return worker;
  const started = startWorker();
  started.onmessage = (event) => {
    finish(event.data.id, event.data);
  };
  started.onerror = failRunning;
  started.onmessageerror = failRunning;
  worker = started;
  return started;
}

function post(job: Job | null): void {
  lastId += 1;
  const id = lastId;
  running = { id, job, started: performance.now(), timer: setTimeout(runOutOfTime, budgetMs()) };
  const request: MarkdownRequest =
    job === null
      ? { id, markdown: markdownSample, artOrigins: artOrigins(), sample: true }
      : { id, markdown: job.markdown, artOrigins: job.artOrigins };
  try {
    currentWorker().postMessage(request);
  } catch {
    failRunning();
  }
}

function startNext(): void {
  if (running !== null) return;
  if (worker === null && sampleMs === null) {
    post(null);
    return;
  }
  const job = queue.shift();
  if (job !== undefined) post(job);
}

// Starts the worker with its sample when none runs, so that the first text finds it warm.
export function warmMarkdownRenderer(): void {
  startNext();
}

// Tests run the renderer on a worker of their own making.
export function setMarkdownWorkerFactory(factory: (() => MarkdownWorker) | null): void {
  startWorker = factory ?? pageWorker;
  queue.length = 0;
  for (const { job } of pending.values()) job.resolve(plainMarkdown(job.markdown));
  pending.clear();
  results.clear();
  timedOut.clear();
  stopWorker();
  if (running !== null) clearTimeout(running.timer);
  running = null;
  sampleMs = null;
}

// A text nobody waits for: taken out of the queue, or its worker ended when it is rendering.
function drop(job: Job): void {
  job.waiters -= 1;
  if (job.waiters > 0 || pending.get(job.key)?.job !== job) return;
  const queued = queue.indexOf(job);
  if (queued >= 0) {
    queue.splice(queued, 1);
    settle(job, null);
  } else if (running?.job === job) {
    endRunning();
  }
}

// Given up on: it ran out of time although the machine was as fast as its budget allows.
function givenUp(key: string): boolean {
  const had = timedOut.get(key);
  return had !== undefined && sampleMs !== null && had >= budgetMs();
}

// What to show at once: the finished HTML when it is known, else the plain text; settled
// tells whether the worker is still to be asked.
export function markdownAtOnce(markdown: string | null | undefined): {
  html: string;
  settled: boolean;
} {
  if (!markdown) return { html: '', settled: true };
  if (isPastMarkdownLimits(markdown)) return { html: plainMarkdown(markdown), settled: true };
  const key = keyOf(markdown, artOrigins());
  const known = results.get(key);
  if (known !== undefined) return { html: known, settled: true };
  return { html: plainMarkdown(markdown), settled: givenUp(key) };
}

// The rendered HTML, or the plain text when rendering failed, ran past the budget or was no
// longer waited for (the signal aborted). Never rejects.
export function renderMarkdownOffThread(
  markdown: string | null | undefined,
  signal?: AbortSignal,
): Promise<string> {
  const now = markdownAtOnce(markdown);
  if (now.settled || !markdown || signal?.aborted === true) return Promise.resolve(now.html);
  const origins = artOrigins();
  const key = keyOf(markdown, origins);
  let entry = pending.get(key);
  if (entry === undefined) {
    let resolve: (html: string) => void = () => undefined;
    const answer = new Promise<string>((settled) => {
      resolve = settled;
    });
    const job: Job = { key, markdown, artOrigins: origins, waiters: 0, resolve };
    entry = { job, answer };
    pending.set(key, entry);
    queue.push(job);
  }
  const { job, answer } = entry;
  job.waiters += 1;
  signal?.addEventListener(
    'abort',
    () => {
      drop(job);
    },
    { once: true },
  );
  startNext();
  return answer;
}
