// Markdown from the network as safe HTML: GitHub-flavoured Markdown, raw HTML kept, then
// everything passed through the sanitiser's default schema, in that order. A text too long or
// nested too deep is shown as plain text instead, and pictures load only from the hosts the
// program's art comes from. Runs in the renderer's worker: nothing here reads the page.
// A GitHub extension whose syntax needs a character the text lacks is left out for that
// text, and so is every other stage or search that would change nothing for it; a long text is
// parsed in pieces where no block can reach across: the HTML is the same, the render faster.
import type { Element, ElementContent, Root, RootContent } from 'hast';
import type { Nodes as MdastNodes, Root as MdastRoot } from 'mdast';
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
import type { VFile } from 'vfile';
import { isInlineAddress, isPictureFrom } from '../api/picture-address';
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

// Plain text goes in blocks of at most this many characters, cut after a line end where there
// is one: a long text then lays out block by block as it comes in, never again whole.
const plainBlockChars = 4096;

function plainBlocks(text: string): string[] {
  const blocks: string[] = [];
  let from = 0;
  while (text.length - from > plainBlockChars) {
    const lineEnd = text.lastIndexOf('\n', from + plainBlockChars - 1);
    let to = lineEnd >= from ? lineEnd + 1 : from + plainBlockChars;
    const code = text.charCodeAt(to - 1);
    if (lineEnd < from && code >= 0xd800 && code <= 0xdbff) to += 1;
    blocks.push(text.slice(from, to));
    from = to;
  }
  blocks.push(text.slice(from));
  return blocks;
}

export function plainMarkdown(markdown: string): string {
  const shown =
    markdown.length > markdownSizeLimit ? `${markdown.slice(0, markdownSizeLimit)}…` : markdown;
  return plainBlocks(shown)
    .map((block) => `<p class="markdown-plain">${escapeHtml(block)}</p>`)
    .join('');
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

// The attribute that holds a service picture's address until the media cache has a checked
// copy of it: the HTML never loads a picture from the network by itself.
export const outsidePictureAttribute = 'data-outside-src';

// A picture from elsewhere becomes its alt text, and so does an inline one whose bytes are not
// a picture within the bounds; a service picture waits for its copy; a picture source goes
// unless it is inline and checked.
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
        const inline = addresses.every((a) => isInlineAddress(a.trim()));
        const allowed =
          addresses.length > 0 &&
          addresses.every((a) => isPictureFrom(a, origins)) &&
          (inline || (child.tagName === 'img' && addresses.length === 1));
        if (picture && !allowed) {
          const alt = child.properties['alt'];
          if (child.tagName === 'img' && typeof alt === 'string' && alt !== '') {
            kept.push({ type: 'text', value: alt });
          }
          continue;
        }
        if (picture && !inline) {
          child.properties = { ...child.properties, dataOutsideSrc: addresses[0] ?? '' };
          delete child.properties['src'];
        }
        kept.push(child);
        parents.push(child);
      }
      parent.children = kept;
    }
  };
}

// The autolink literal syntax kinds, each with what its syntax cannot do without: an address
// needs an at sign, a web address "www." or "http://" / "https://". A kind a text cannot hold
// only breaks plain text into pieces the parser joins again.
const autolinkKinds = [
  { name: 'emailAutolink', needs: (text: string) => text.includes('@') },
  { name: 'wwwAutolink', needs: (text: string) => /www\./i.test(text) },
  { name: 'protocolAutolink', needs: (text: string) => /https?:\/\//i.test(text) },
];

// The autolink literal syntax with only the kinds named.
function autolinkSyntax(kinds: readonly string[]): ReturnType<typeof gfmAutolinkLiteral> {
  const text: NonNullable<ReturnType<typeof gfmAutolinkLiteral>['text']> = {};
  for (const [code, constructs] of Object.entries(gfmAutolinkLiteral().text ?? {})) {
    const kept = [constructs]
      .flat()
      .flatMap((construct) =>
        construct && kinds.includes(construct.name ?? '') ? [construct] : [],
      );
    if (kept.length > 0) text[Number(code)] = kept;
  }
  return { text };
}

// A text node where the autolink literal search could find something, as decoded.
const literalCandidate = /https?:\/\/|www\.|@/i;

function holdsLiteralCandidate(node: MdastNodes): boolean {
  if (node.type === 'text') return literalCandidate.test(node.value);
  return 'children' in node && node.children.some(holdsLiteralCandidate);
}

// The autolink literal tree handlers, with the search through the text nodes left out for a
// tree where no text node holds what any address starts with: it would change nothing there.
function autolinkTree(): ReturnType<typeof gfmAutolinkLiteralFromMarkdown> {
  const extension = gfmAutolinkLiteralFromMarkdown();
  return {
    ...extension,
    transforms: (extension.transforms ?? []).map(
      (transform) => (tree: MdastRoot) => (holdsLiteralCandidate(tree) ? transform(tree) : tree),
    ),
  };
}

// The GitHub extensions in the order they combine; each with what its syntax cannot do
// without, the autolink literals kind by kind. Task list items are cheap and their marker
// takes many forms: always on.
interface GfmPart {
  needs: (text: string) => boolean;
  // One of: an autolink literal kind, the autolink search, an extension of its own.
  kind?: string;
  literalSearch?: boolean;
  syntax?: () => ReturnType<typeof gfmTable>;
  tree?: () => ReturnType<typeof gfmTableFromMarkdown>;
}

const gfmParts: GfmPart[] = [
  ...autolinkKinds.map((kind) => ({ needs: kind.needs, kind: kind.name })),
  // The autolink literal search reads the text as decoded: a character reference can make an
  // at sign or "www." the Markdown itself lacks.
  { needs: (text: string) => /[@&]|www\.|https?:\/\//i.test(text), literalSearch: true },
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

// A backslash before ASCII punctuation stands for that character alone.
const backslashEscape = /\\([!-/:-@[-`{-~])/g;

// Which extensions a text can use, one flag per part: what a part needs may stand in the text
// as written or as its escapes decode ("www\.x.org" is text the autolink search reads as
// "www.x.org").
function gfmPartsFor(markdown: string): boolean[] {
  const unescaped = markdown.replace(backslashEscape, '$1');
  return gfmParts.map((part) => part.needs(markdown) || part.needs(unescaped));
}

// GitHub-flavoured Markdown as remark-gfm adds it for parsing, with the parts given.
// Without shortcuts, the autolink literals as the extension has them.
function remarkGfmParts(
  this: Processor,
  { used, shortcuts }: { used: readonly boolean[]; shortcuts: boolean },
) {
  const data = this.data();
  const syntax = (data.micromarkExtensions ??= []);
  const tree = (data.fromMarkdownExtensions ??= []);
  const kinds = gfmParts.flatMap((part, index) =>
    used[index] && part.kind !== undefined ? [part.kind] : [],
  );
  if (!shortcuts) {
    syntax.push(gfmAutolinkLiteral());
    tree.push(gfmAutolinkLiteralFromMarkdown());
  } else {
    const searched = gfmParts.some((part, index) => used[index] && part.literalSearch === true);
    if (kinds.length > 0) syntax.push(autolinkSyntax(kinds));
    if (kinds.length > 0 || searched) tree.push(autolinkTree());
  }
  gfmParts.forEach((part, index) => {
    if (!used[index] || part.syntax === undefined || part.tree === undefined) return;
    syntax.push(part.syntax());
    tree.push(part.tree());
  });
}

// Markdown past the first blank line before an unindented line that opens neither a quote
// nor a list is parsed as if it began there: every block open before it ends at the blank line.
// That holds unless something reaches across: a fence or raw HTML (either can hold blank
// lines), or a definition (a reference anywhere may use it). A text without them is parsed in
// pieces, the parser's work on one text growing faster than the text.
const pieceLength = 8 * 1024;
const acrossPieces = /<|```|~~~|\]:/;
// A CR is a line ending of its own only when no LF follows it.
const pieceStart = /(?:\r\n|\r(?!\n)|\n)[ \t]*(?:\r\n|\r(?!\n)|\n)(?=[^\t\n\r >*+\-0-9\uFEFF])/g;

function independentPieces(markdown: string): string[] {
  if (markdown.length < 2 * pieceLength || acrossPieces.test(markdown)) return [markdown];
  const pieces: string[] = [];
  let start = 0;
  for (const match of markdown.matchAll(pieceStart)) {
    const end = match.index + match[0].length;
    if (end - start < pieceLength || markdown.length - end < pieceLength) continue;
    pieces.push(markdown.slice(start, end));
    start = end;
  }
  pieces.push(markdown.slice(start));
  return pieces;
}

// The parser remark-parse sets, run piece by piece; the trees' blocks in one root.
function parseInPieces(this: Processor, { shortcuts }: { shortcuts: boolean }) {
  const whole = this.parser;
  if (!shortcuts || whole === undefined) return;
  this.parser = (document, file) => {
    const pieces = independentPieces(document);
    if (pieces.length === 1) return whole(document, file);
    const children = pieces.flatMap((piece) => (whole(piece, file) as MdastRoot).children);
    return { type: 'root', children } satisfies MdastRoot;
  };
}

// What each element Markdown makes may hold, as HTML's parser keeps it.
const phrasing = ['a', 'em', 'strong', 'del', 'code', 'img', 'br', 'input'];
const flow = ['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'blockquote', 'ul', 'ol', 'pre', 'hr'];
const blocksAndPhrasing = [...flow, 'table', ...phrasing];
const contentOf = new Map<string, readonly string[]>([
  ...['root', 'blockquote', 'li'].map((tag) => [tag, blocksAndPhrasing] as const),
  ...['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'th', 'td', 'a', 'em', 'strong', 'del'].map(
    (tag) => [tag, phrasing] as const,
  ),
  ['ul', ['li']],
  ['ol', ['li']],
  ['table', ['thead', 'tbody']],
  ['thead', ['tr']],
  ['tbody', ['tr']],
  ['tr', ['th', 'td']],
  ['pre', ['code']],
  ...['code', 'img', 'br', 'hr', 'input'].map((tag) => [tag, []] as const),
]);
// Where only blanks may stand between the elements, as HTML's parser wants in lists and tables;
// and no text at all after <pre>, whose first line feed the parser drops.
const blanksOnly = new Set(['ul', 'ol', 'table', 'thead', 'tbody', 'tr']);
const htmlBlanks = /^[\t\n\f\r ]*$/;

// The properties Markdown gives these elements, and the attributes among them that are booleans.
const markdownProperties = new Set(['href', 'title', 'src', 'alt', 'start', 'align', 'type']);
const booleanAttributes = new Set(['checked', 'disabled']);

// A property the parser gives back as it was: text, a number, a class without blanks inside,
// or a boolean of an attribute that is one.
function keepsProperty(name: string, value: unknown): boolean {
  if (booleanAttributes.has(name)) return typeof value === 'boolean';
  if (name === 'className')
    return (
      Array.isArray(value) &&
      value.every((token) => typeof token === 'string' && /^\S+$/.test(token))
    );
  return (
    markdownProperties.has(name) &&
    (typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value)))
  );
}

// A node HTML's parser would build again as it is, when handed the tree tag by tag: only the
// elements Markdown makes with their own properties, each where it may stand, no link inside a
// link, and no code block whose text starts with a line feed.
function reparsedAsItIs(node: RootContent, parent: string, inLink: boolean): boolean {
  if (node.type === 'text')
    return parent !== 'pre' && (!blanksOnly.has(parent) || htmlBlanks.test(node.value));
  if (node.type !== 'element' || !(contentOf.get(parent) ?? []).includes(node.tagName))
    return false;
  const { tagName, properties, children } = node;
  if (tagName === 'a' && inLink) return false;
  if (!Object.entries(properties).every(([name, value]) => keepsProperty(name, value)))
    return false;
  const [first] = children;
  if (parent === 'pre' && first?.type === 'text' && first.value.startsWith('\n')) return false;
  return children.every((child) => reparsedAsItIs(child, tagName, inLink || tagName === 'a'));
}

function reparseChangesNothing(tree: Root): boolean {
  return tree.children.every((child) => reparsedAsItIs(child, 'root', false));
}

// rehype-raw, left out for a tree without raw HTML that its parser would build again as it is.
function rehypeRawWhereItMatters(this: Processor, { shortcuts }: { shortcuts: boolean }) {
  const reparse = rehypeRaw.call(this);
  return (tree: Root, file: VFile) =>
    shortcuts && reparseChangesNothing(tree) ? tree : reparse(tree, file);
}

function buildProcessor(
  artOrigins: readonly string[],
  used: readonly boolean[],
  shortcuts: boolean,
) {
  return unified()
    .use(remarkParse)
    .use(parseInPieces, { shortcuts })
    .use(remarkGfmParts, { used, shortcuts })
    .use(remarkRehype, { allowDangerousHtml: true })
    .use(rehypeRawWhereItMatters, { shortcuts })
    .use(rehypeSanitize)
    .use(keepArtPicturesOnly, { origins: artOrigins })
    .use(rehypeStringify)
    .freeze();
}

const keptProcessors = 8;
const processors = new Map<string, ReturnType<typeof buildProcessor>>();

// A processor for the parts given, built once and kept for the next texts.
function processorFor(used: readonly boolean[], artOrigins: readonly string[], shortcuts: boolean) {
  const key = `${used.map(Number).join('')} ${String(shortcuts)} ${artOrigins.join(' ')}`;
  let processor = processors.get(key);
  if (processor === undefined) {
    processor = buildProcessor(artOrigins, used, shortcuts);
    for (const oldest of processors.keys()) {
      if (processors.size < keptProcessors) break;
      processors.delete(oldest);
    }
  }
  processors.delete(key);
  processors.set(key, processor);
  return processor;
}

function render(
  markdown: string | null | undefined,
  artOrigins: readonly string[],
  shortcuts: boolean,
): string {
  if (!markdown) return '';
  if (isPastMarkdownLimits(markdown)) return plainMarkdown(markdown);
  const used = shortcuts ? gfmPartsFor(markdown) : gfmParts.map(() => true);
  try {
    return String(processorFor(used, artOrigins, shortcuts).processSync(markdown));
  } catch {
    // Raw HTML nested deeper than the renderer's stack: the text as it is.
    return plainMarkdown(markdown);
  }
}

// artOrigins: the origins pictures may load from.
export function renderMarkdown(
  markdown: string | null | undefined,
  artOrigins: readonly string[],
): string {
  return render(markdown, artOrigins, true);
}

// Every GitHub extension, rehype-raw on every tree and the text in one piece: what the
// shortcuts above must give byte for byte.
export function renderMarkdownInFullForTests(
  markdown: string | null | undefined,
  artOrigins: readonly string[],
): string {
  return render(markdown, artOrigins, false);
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
