// The Markdown worker's work done on the test's own thread, answered on a later turn as a
// worker would; or a worker that takes the text and never answers.
import { renderMarkdown } from '../ui/markdown';
import type { MarkdownRequest } from '../ui/markdown-messages';
import type { MarkdownWorker } from '../ui/markdown-renderer';

export interface TestWorker extends MarkdownWorker {
  received: MarkdownRequest[];
  ended: boolean;
  // Answers a request that was held back, even once ended (an answer already on its way).
  answer(request: MarkdownRequest): void;
}

interface TestWorkerOptions {
  // The worker's time for the sample it is warmed with.
  sampleMs?: number;
  // Whether it answers a request of its own accord (the sample always is).
  answers?: (request: MarkdownRequest) => boolean;
}

export function inThreadWorker(answers: boolean | TestWorkerOptions = true): TestWorker {
  const options = typeof answers === 'boolean' ? { answers: () => answers } : answers;
  const answersOf = options.answers ?? (() => true);
  const worker: TestWorker = {
    onmessage: null,
    onerror: null,
    onmessageerror: null,
    received: [],
    ended: false,
    terminate() {
      worker.ended = true;
    },
    answer(request) {
      const html = renderMarkdown(request.markdown, request.artOrigins);
      const ms = request.sample === true ? (options.sampleMs ?? 1) : 1;
      worker.onmessage?.(new MessageEvent('message', { data: { id: request.id, html, ms } }));
    },
    postMessage(message) {
      worker.received.push(message);
      if (message.sample !== true && !answersOf(message)) return;
      setTimeout(() => {
        if (!worker.ended) worker.answer(message);
      }, 0);
    },
  };
  return worker;
}

// The texts a worker was given, its sample left out.
export function textsReceived(worker: TestWorker | undefined): string[] {
  return (worker?.received ?? []).filter((r) => r.sample !== true).map((r) => r.markdown);
}
