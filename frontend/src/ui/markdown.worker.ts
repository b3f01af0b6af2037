// The page's Markdown renderer, on a thread of its own: a text that takes long holds this
// worker only, and the page ends it.
import { renderMarkdown } from './markdown';
import type { MarkdownAnswer, MarkdownRequest } from './markdown-messages';

interface WorkerScope {
  onmessage: ((event: MessageEvent<MarkdownRequest>) => void) | null;
  postMessage(message: MarkdownAnswer): void;
}

const scope = self as unknown as WorkerScope;

scope.onmessage = (event) => {
  const { id, markdown, artOrigins } = event.data;
  let html: string | null;
  try {
    html = renderMarkdown(markdown, artOrigins);
  } catch {
    html = null;
  }
  scope.postMessage({ id, html });
};
