// Markdown from the network as safe HTML: GitHub-flavoured Markdown, raw HTML kept, then
// everything passed through the sanitiser's default schema, in that order. A text too long or
// nested too deep is shown as plain text instead, and pictures load only from the hosts the
// program's art comes from. Runs in the renderer's worker: nothing here reads the page.
// A GitHub extension whose syntax needs a character the text lacks is left out for that
// text: the HTML is the same, the parse faster.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import { gfmAutolinkLiteralFromMarkdown } from 'mdast-util-gfm-autolink-literal';
import { gfmFootnoteFromMarkdown } from 'mdast-util-gfm-footnote';
import { gfmStrikethroughFromMarkdown } from 'mdast-util-gfm-strikethrough';
import { gfmTableFromMarkdown } from 'mdast-util-gfm-table';
import { gfmTaskListItemFromMarkdown } from 'mdast-util-gfm-task-list-item';
import { gfmAutolinkLiteral } from 'micromark-extension-gfm-autolink-literal';
import { gfmFootnote } from 'micromark-extension-gfm-footnote';
import { gfmStrikethrough } from 'micromark-extension-gfm-strikethrough';
import { gfmTable } from 'micromark-extension-gfm-table';
import { gfmTaskListItem } from 'micromark-extension-gfm-task-list-item';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize from 'rehype-sanitize';
import rehypeStringify from 'rehype-stringify';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Processor } from 'unified';
import { isPictureFrom } from '../api/picture-address';
import { markdownLineEnding } from './markdown-summary';

// Characters rendered as Markdown; a longer text is shown as plain text, cut at this length.
export const markdownSizeLimit = 128 * 1024;
// Quotes and lists inside each other; deeper text is shown as plain text.
const markdownNestingLimit = 20;

const containerMarker = /^(?:>|[-+*](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$))[ \t]*/;

// How many quotes and lists a line opens, counting the indentation before a list marker as
// one level per two columns.
function lineDepth(line: string): number {
  const indent = /^[ \t]*/.exec(line)?.[0] ?? '';
  let rest = line.slice(indent.length);
  let depth = 0;
  for (let marker = containerMarker.exec(rest); marker; marker = containerMarker.exec(rest)) {
    depth += 1;
    rest = rest.slice(marker[0].length);
    if (marker[0] === '') break;
  }
  if (depth === 0) return 0;
  const columns = indent.replace(/\t/g, '    ').length;
  return depth + Math.floor(columns / 2);
}

function markdownNesting(markdown: string): number {
  let deepest = 0;
  for (const line of markdown.split(markdownLineEnding))
    deepest = Math.max(deepest, lineDepth(line));
  return deepest;
}

// Past the limits, the text is shown as plain text without being parsed at all.
export function isPastMarkdownLimits(markdown: string): boolean {
  return markdown.length > markdownSizeLimit || markdownNesting(markdown) > markdownNestingLimit;
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function plainMarkdown(markdown: string): string {
  const shown =
    markdown.length > markdownSizeLimit ? `${markdown.slice(0, markdownSizeLimit)}…` : markdown;
  return `<p class="markdown-plain">${escapeHtml(shown)}</p>`;
}

function pictureAddresses(element: Element): string[] {
  const { src, srcSet } = element.properties;
  const addresses = typeof src === 'string' ? [src] : [];
  const set = Array.isArray(srcSet) ? srcSet.join(',') : typeof srcSet === 'string' ? srcSet : '';
  for (const candidate of set.split(',')) {
    const address = candidate.trim().split(/\s+/)[0];
    if (address) addresses.push(address);
  }
  return addresses;
}

// A picture from elsewhere becomes its alt text; a picture source from elsewhere goes.
function keepArtPicturesOnly(options: { origins: readonly string[] }) {
  const { origins } = options;
  return (tree: Root) => {
    const parents: (Root | Element)[] = [tree];
    for (let parent = parents.pop(); parent !== undefined; parent = parents.pop()) {
      const kept: (RootContent & ElementContent)[] = [];
      for (const child of parent.children as (RootContent & ElementContent)[]) {
        if (child.type !== 'element') {
          kept.push(child);
          continue;
        }
        const picture = child.tagName === 'img' || child.tagName === 'source';
        const addresses = picture ? pictureAddresses(child) : [];
        if (
          picture &&
          (addresses.length === 0 || !addresses.every((a) => isPictureFrom(a, origins)))
        ) {
          const alt = child.properties['alt'];
          if (child.tagName === 'img' && typeof alt === 'string' && alt !== '') {
            kept.push({ type: 'text', value: alt });
          }
          continue;
        }
        kept.push(child);
        parents.push(child);
      }
      parent.children = kept;
    }
  };
}

// The GitHub extensions in the order they combine; each with what its syntax cannot do
// without. Task list items are cheap and their marker takes many forms: always on.
const gfmParts = [
  {
    needs: (text: string) => /@|www\.|:\/\//i.test(text),
    syntax: gfmAutolinkLiteral,
    tree: gfmAutolinkLiteralFromMarkdown,
  },
  {
    needs: (text: string) => text.includes('[^'),
    syntax: gfmFootnote,
    tree: gfmFootnoteFromMarkdown,
  },
  {
    needs: (text: string) => text.includes('~'),
    syntax: gfmStrikethrough,
    tree: gfmStrikethroughFromMarkdown,
  },
  // A delimiter row holds a pipe, or a colon beside a dash.
  { needs: (text: string) => /\||:-|-:/.test(text), syntax: gfmTable, tree: gfmTableFromMarkdown },
  { needs: () => true, syntax: gfmTaskListItem, tree: gfmTaskListItemFromMarkdown },
];

// Which extensions a text can use, one flag per part.
function gfmPartsFor(markdown: string): boolean[] {
  return gfmParts.map((part) => part.needs(markdown));
}

// GitHub-flavoured Markdown as remark-gfm adds it for parsing, with the parts given.
function remarkGfmParts(this: Processor, used: readonly boolean[]) {
  const data = this.data();
  const syntax = (data.micromarkExtensions ??= []);
  const tree = (data.fromMarkdownExtensions ??= []);
  gfmParts.forEach((part, index) => {
    if (!used[index]) return;
    syntax.push(part.syntax());
    tree.push(part.tree());
  });
}

function buildProcessor(artOrigins: readonly string[], used: readonly boolean[]) {
  return unified()
    .use(remarkParse)
    .use(remarkGfmParts, used)
    .use(remarkRehype, { allowDangerousHtml: true })
    .use(rehypeRaw)
    .use(rehypeSanitize)
    .use(keepArtPicturesOnly, { origins: artOrigins })
    .use(rehypeStringify);
}

const keptProcessors = 8;
const processors = new Map<string, ReturnType<typeof buildProcessor>>();

function processorFor(markdown: string, artOrigins: readonly string[]) {
  const used = gfmPartsFor(markdown);
  const key = `${used.map(Number).join('')} ${artOrigins.join(' ')}`;
  let processor = processors.get(key);
  if (processor === undefined) {
    processor = buildProcessor(artOrigins, used);
    for (const oldest of processors.keys()) {
      if (processors.size < keptProcessors) break;
      processors.delete(oldest);
    }
  }
  processors.delete(key);
  processors.set(key, processor);
  return processor;
}

// artOrigins: the origins pictures may load from.
export function renderMarkdown(
  markdown: string | null | undefined,
  artOrigins: readonly string[],
): string {
  if (!markdown) return '';
  if (isPastMarkdownLimits(markdown)) return plainMarkdown(markdown);
  try {
    return String(processorFor(markdown, artOrigins).processSync(markdown));
  } catch {
    // Raw HTML nested deeper than the renderer's stack: the text as it is.
    return plainMarkdown(markdown);
  }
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
