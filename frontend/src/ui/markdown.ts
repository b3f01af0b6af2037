// Markdown from the network as safe HTML: GitHub-flavoured Markdown, raw HTML kept, then
// everything passed through the sanitiser's default schema, in that order.
import rehypeRaw from 'rehype-raw';
import rehypeSanitize from 'rehype-sanitize';
import rehypeStringify from 'rehype-stringify';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';

const processor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkRehype, { allowDangerousHtml: true })
  .use(rehypeRaw)
  .use(rehypeSanitize)
  .use(rehypeStringify);

export function renderMarkdown(markdown: string | null | undefined): string {
  if (!markdown) return '';
  return String(processor.processSync(markdown));
}

export function isWebLink(href: string | null): href is string {
  if (href === null) return false;
  try {
    const url = new URL(href);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}
