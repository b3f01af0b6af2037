// Markdown from the network is never parsed on the page thread: a worker renders one text at
// a time within a time budget. Until it answers, and for good when it fails or runs past the
// budget, the page shows the plain text; a worker past its budget is ended, and the next text
// gets a new one. Texts past the size and nesting limits never reach the worker.
import { pictureOrigins } from '../api/picture-hosts';
import { isPastMarkdownLimits, plainMarkdown } from './markdown';
import type { MarkdownAnswer, MarkdownRequest } from './markdown-messages';

// Long enough for the largest ordinary body on a slow machine, worker start included.
export const markdownTimeBudgetMs = 4000;
const remembered = 48;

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

// Tests run the renderer on a worker of their own making.
export function setMarkdownWorkerFactory(factory: (() => MarkdownWorker) | null): void {
  startWorker = factory ?? pageWorker;
  failRunning();
}

interface Job {
  key: string;
  markdown: string;
  artOrigins: string[];
  resolve: (html: string) => void;
}

interface Running {
  id: number;
  job: Job;
  timer: ReturnType<typeof setTimeout>;
}

const results = new Map<string, string>();
const pending = new Map<string, Promise<string>>();
const queue: Job[] = [];
let worker: MarkdownWorker | null = null;
let running: Running | null = null;
let lastId = 0;

// The origins pictures may load from, by the rule every outside picture follows.
const artOrigins = pictureOrigins;

function keyOf(markdown: string, origins: readonly string[]): string {
  return `${origins.join(' ')}\n${markdown}`;
}

function remember(key: string, html: string): void {
  results.delete(key);
  results.set(key, html);
  for (const oldest of results.keys()) {
    if (results.size <= remembered) break;
    results.delete(oldest);
  }
}

function stopWorker(): void {
  worker?.terminate();
  worker = null;
}

function finish(id: number, html: string | null): void {
  if (running?.id !== id) return;
  clearTimeout(running.timer);
  const { job } = running;
  running = null;
  const shown = html ?? plainMarkdown(job.markdown);
  remember(job.key, shown);
  pending.delete(job.key);
  job.resolve(shown);
  startNext();
}

function failRunning(): void {
  stopWorker();
  if (running !== null) finish(running.id, null);
}

function currentWorker(): MarkdownWorker {
  if (worker !== null) return worker;
  const started = startWorker();
  started.onmessage = (event) => {
    const { id, html } = event.data;
    finish(id, typeof html === 'string' ? html : null);
  };
  started.onerror = failRunning;
  started.onmessageerror = failRunning;
  worker = started;
  return started;
}

function startNext(): void {
  if (running !== null) return;
  const job = queue.shift();
  if (job === undefined) return;
  lastId += 1;
  const id = lastId;
  running = { id, job, timer: setTimeout(failRunning, markdownTimeBudgetMs) };
  try {
    currentWorker().postMessage({ id, markdown: job.markdown, artOrigins: job.artOrigins });
  } catch {
    failRunning();
  }
}

// What to show at once: the finished HTML when it is known, else the plain text; settled
// tells whether the worker is still to be asked.
export function markdownAtOnce(markdown: string | null | undefined): {
  html: string;
  settled: boolean;
} {
  if (!markdown) return { html: '', settled: true };
  if (isPastMarkdownLimits(markdown)) return { html: plainMarkdown(markdown), settled: true };
  const known = results.get(keyOf(markdown, artOrigins()));
  if (known !== undefined) return { html: known, settled: true };
  return { html: plainMarkdown(markdown), settled: false };
}

// The rendered HTML, or the plain text when rendering failed or ran past the budget. Never
// rejects.
export function renderMarkdownOffThread(markdown: string | null | undefined): Promise<string> {
  const now = markdownAtOnce(markdown);
  if (now.settled || !markdown) return Promise.resolve(now.html);
  const origins = artOrigins();
  const key = keyOf(markdown, origins);
  const waiting = pending.get(key);
  if (waiting !== undefined) return waiting;
  const answer = new Promise<string>((resolve) => {
    queue.push({ key, markdown, artOrigins: origins, resolve });
  });
  pending.set(key, answer);
  startNext();
  return answer;
}
