// What the page and the Markdown worker send each other.
// sample: the text is the renderer's sample, rendered to warm the worker up and timed.
export interface MarkdownRequest {
  id: number;
  markdown: string;
  artOrigins: string[];
  sample?: boolean;
}

// html: null when the text could not be rendered; ms: the worker's own time for it.
export interface MarkdownAnswer {
  id: number;
  html: string | null;
  ms?: number;
}
