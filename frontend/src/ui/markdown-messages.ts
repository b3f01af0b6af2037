// What the page and the Markdown worker send each other.
export interface MarkdownRequest {
  id: number;
  markdown: string;
  artOrigins: string[];
}

// html: null when the text could not be rendered.
export interface MarkdownAnswer {
  id: number;
  html: string | null;
}
