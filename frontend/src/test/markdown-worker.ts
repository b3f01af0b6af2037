// The Markdown worker's work done on the test's own thread, answered on a later turn as a
// worker would; or a worker that takes the text and never answers.
import { renderMarkdown } from '../ui/markdown';
import type { MarkdownRequest } from '../ui/markdown-messages';
import type { MarkdownWorker } from '../ui/markdown-renderer';

export interface TestWorker extends MarkdownWorker {
  received: MarkdownRequest[];
  ended: boolean;
}

export function inThreadWorker(answers = true): TestWorker {
  const worker: TestWorker = {
    onmessage: null,
    onerror: null,
    onmessageerror: null,
    received: [],
    ended: false,
    terminate() {
      worker.ended = true;
    },
    postMessage(message) {
      worker.received.push(message);
      if (!answers) return;
      setTimeout(() => {
        if (worker.ended) return;
        const html = renderMarkdown(message.markdown, message.artOrigins);
        worker.onmessage?.(new MessageEvent('message', { data: { id: message.id, html } }));
      }, 0);
    },
  };
  return worker;
}
