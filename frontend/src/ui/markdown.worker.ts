// The page's Markdown renderer, on a thread of its own: a text that takes long holds this
// worker only, and the page ends it.
import { renderMarkdown } from './markdown';
import type { MarkdownAnswer, MarkdownRequest } from './markdown-messages';

interface WorkerScope {
  onmessage: ((event: MessageEvent<MarkdownRequest>) => void) | null;
  postMessage(message: MarkdownAnswer): void;
}

const scope = self as unknown as WorkerScope;

function timedRender(markdown: string, artOrigins: string[]): { html: string | null; ms: number } {
  const start = performance.now();
  let html: string | null;
  try {
    html = renderMarkdown(markdown, artOrigins);
  } catch {
    html = null;
  }
  return { html, ms: performance.now() - start };
}

scope.onmessage = (event) => {
  const { id, markdown, artOrigins, sample } = event.data;
  // The sample's first render warms the pipeline up; the second one is timed.
  if (sample === true) timedRender(markdown, artOrigins);
  scope.postMessage({ id, ...timedRender(markdown, artOrigins) });
};
