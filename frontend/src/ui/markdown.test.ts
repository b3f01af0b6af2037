import { describe, expect, it } from 'vitest';
import { renderMarkdown, renderMarkdownInFullForTests } from './markdown';
import { descriptionSummary } from './markdown-summary';

// Each GitHub extension is added only for a text that holds its syntax: each case below needs
// one of them, and its HTML is what the full set of extensions gives.
describe('GitHub-flavoured Markdown, extension by extension', () => {
  it.each([
    [
      'see www.example.org or a@b.co and https://x.org',
      '<p>see <a href="http://www.example.org">www.example.org</a> or <a href="mailto:a@b.co">a@b.co</a> and <a href="https://x.org">https://x.org</a></p>',
    ],
    [
      'a[^1]\n\n[^1]: note',
      '<p>a<sup><a href="#user-content-fn-1" id="user-content-user-content-fnref-1" data-footnote-ref="" aria-describedby="user-content-footnote-label">1</a></sup></p>\n<section data-footnotes="" class="footnotes"><h2 class="sr-only" id="user-content-footnote-label">Footnotes</h2>\n<ol>\n<li id="user-content-user-content-fn-1">\n<p>note <a href="#user-content-fnref-1" data-footnote-backref="" aria-label="Back to reference 1" class="data-footnote-backref">↩</a></p>\n</li>\n</ol>\n</section>',
    ],
    ['~~gone~~', '<p><del>gone</del></p>'],
    [
      '| a |\n| - |\n| b |',
      '<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td>b</td>\n</tr>\n</tbody>\n</table>',
    ],
    [
      'head\n---:\ncell',
      '<table>\n<thead>\n<tr>\n<th align="right">head</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td align="right">cell</td>\n</tr>\n</tbody>\n</table>',
    ],
    [
      '- [x] done\n- [ ] open',
      '<ul class="contains-task-list">\n<li class="task-list-item"><input type="checkbox" checked disabled> done</li>\n<li class="task-list-item"><input type="checkbox" disabled> open</li>\n</ul>',
    ],
    ['plain text: no extension at all', '<p>plain text: no extension at all</p>'],
  ])('%j', (markdown, html) => {
    expect(renderMarkdown(markdown, ['https://api.tavrix.example'])).toBe(html);
  });
});

// The shortcuts (extensions a text cannot use left out, the autolink search skipped where no
// text could hold an address, rehype-raw left out where the HTML parser would build the same
// tree, long texts parsed in pieces) give the HTML of the full pipeline byte for byte.
describe('the shortcuts give the full pipeline’s HTML', () => {
  const origins = ['https://api.tavrix.example'];
  const blocks = [
    '## Season update',
    'Three **new tables**, a _few_ fixes; read the [notes](https://tavrix.example/notes "Notes").',
    '- Attack from Mars\n- Medieval Madness\n  - ramps tuned\n- Twilight Zone',
    '> Thanks to every player.\nlazy continuation of the quote',
    '1. Open the library\n2. Pick a table\n\n3. Press play',
    'Setext title\n============',
    '    indented code\n\n    after a blank line',
    '- [x] done\n- [ ] open\n\n  still the open item',
    '| Table | Score |\n| :--- | ---: |\n| AFM | 1 000 |',
    '7 tables this week, 3 of them new.',
    'Mail a@b.co or see www.example.org, HTTPS://x.example/a_(b) and ~~old~~ ~one~.',
    '***',
    '\uFEFFa line that starts with a byte order mark',
    '* star item\n\n+ plus item',
    '[unknown reference] and ![picture](https://api.tavrix.example/media/a.png) `code www.x.org`',
  ];
  const filled = (length: number, eol: string, extra = '') => {
    let text = '';
    for (let i = 0; text.length < length; i++) text += `${blocks[i % blocks.length] ?? ''}\n\n`;
    return `${text}${extra}`.replace(/\n/g, eol);
  };

  it.each([
    [
      'raw HTML',
      '<b>bold</b> <i onclick="x()">i</i>\n\n<div>\n*not emphasis*\n</div>\n\n<!-- c -->',
    ],
    ['a picture in raw HTML', '<img src="https://tracker.example/p.gif" alt="pixel"> and <br>'],
    ['links and a title', '[a](https://x.example "t") [b](/local) [c](javascript:alert(1))'],
    ['a link in a link', '[outer [inner](https://a.example)](https://b.example)'],
    ['a footnote in a link', '[a[^1]](https://x.example)\n\n[^1]: note'],
    ['footnotes', 'a[^1] b[^x]\n\n[^1]: one\n[^x]: two [^1]'],
    ['a reference defined last', '[x] and [y][x]\n\n[x]: https://x.example'],
    ['tables', '| a | b |\n|:-:|--|\n| `c` | [d](https://d.example) |\n\n- | in |\n  | - |'],
    ['task lists', '- [x] done\n- [ ] open\n\n1. [x] loose\n\n   text'],
    ['autolinks', 'www.a.org, http://b.org/x?y=1, a.b@c.de, mailto:x@y.zz, xmpp:u@h.org/r'],
    [
      'addresses made by character references',
      'a&#64;b.co www&#46;x.org &#x77;ww.y.org http&#58;//z.org',
    ],
    [
      'autolinks written with escapes, in a paragraph, a heading and a table cell',
      'see www\\.example.org now, http\\://x.org\n\n# https:\\/\\/x.org/a\n\n| www\\.a.org | http\\://b.org |\n| - | - |\n| https:\\/\\/c.org/a | x |',
    ],
    [
      'an address only in a destination',
      '[notes](https://tavrix.example/notes) and ![p](http://x)',
    ],
    ['an address in code', '`https://x.example` and\n\n    www.y.example'],
    ['fenced code after a blank line', '```\n\nfirst line blank\n```\n\n~~~\n~~~'],
    ['indented code after a blank line', '- a\n\n      \n      code'],
    ['a fence info with a form feed', '```a\fb\ncode\n```\n\n```x\u00a0\ncode\n```'],
    ['an ordered list start', '7. seven\n8. eight'],
    ['CR LF', '# Title\r\n\r\n- a\r\n- b\r\n\r\n> q\r\nlazy\r\n\r\n```\r\n\r\ncode\r\n```'],
    ['lone CR', '# Title\r\r- a\r- b\r\r> q\rlazy\r\r    code\r\rtext'],
    ['a NUL and entities', 'x\u0000y &amp; &copy; &#0; &nbsp;'],
    ['brackets', `${'['.repeat(200)}x${']'.repeat(200)}`],
    ['emphasis runs', '*a **b _c __d '.repeat(50)],
    ['lazy quotes', '> a\nb\n>> c\nd\n'.repeat(20)],
    ['ordinary text in pieces, LF', filled(40_000, '\n')],
    ['ordinary text in pieces, CR LF', filled(40_000, '\r\n')],
    ['ordinary text in pieces, lone CR', filled(40_000, '\r')],
    ...[
      ['items continued after a blank line', '- item\n\n  still the item'],
      ['items continued after a blank line, by a tab', '- item\n\n\tstill the item'],
      ['loose lists', '- a\n\n- b\n\n1. c\n\n2. d'],
      ['byte order marks after blank lines', 'a\n\n\uFEFFb'],
    ].map(([name = '', unit = '']) => [
      `${name} in a long text`,
      `${unit}\n\n`.repeat(20_000 / unit.length),
    ]),
    ['a definition at the end of a long text', filled(40_000, '\n', '[unknown reference]: /x')],
    [
      'a fence open across a long text',
      filled(40_000, '\n').replace('## Season', '```\n## Season'),
    ],
    ['raw HTML in a long text', filled(40_000, '\n', '<p>\n\nstill raw\n</p>')],
  ])('%s', (_name, markdown) => {
    expect(renderMarkdown(markdown, origins)).toBe(renderMarkdownInFullForTests(markdown, origins));
  });
});

// Texts made of the constructs where the shortcuts could go wrong, put together at random from
// fixed seeds: escapes and character references that decode to an address or a delimiter,
// blank lines inside lists, quotes and fences, setext headings, lazy lines, tables, raw HTML.
describe('the shortcuts give the full pipeline’s HTML for generated risky texts', () => {
  const origins = ['https://api.tavrix.example'];
  const inline = [
    'word',
    'é',
    ' ',
    'www.',
    'www\\.',
    'x.org',
    'http://',
    'http\\://',
    'https:\\/\\/',
    'HTTPS://',
    '@',
    'a\\@b.co',
    'mailto:',
    '&#64;',
    '&#46;',
    '&#x77;ww.',
    '&amp;',
    '&lt;b&gt;',
    '&#92;',
    '\\*',
    '\\_',
    '\\[',
    '\\]',
    '\\\\',
    '\\|',
    '\\~',
    '\\`',
    '\\<',
    '*',
    '_',
    '`',
    '~',
    '~~',
    '|',
    ':-',
    '-:',
    '[^1]',
    '[a](https://x.example)',
    '<b>',
    '</b>',
    '<!-- c -->',
  ];
  const starts = [
    '',
    '',
    '',
    '# ',
    '## ',
    '> ',
    '>> ',
    '- ',
    '* ',
    '1. ',
    '2) ',
    '  ',
    '    ',
    '| ',
    '- [ ] ',
    '> - ',
  ];
  const lines = [
    '===',
    '---',
    '```',
    '~~~',
    '',
    '   ',
    '>',
    '[^1]: note',
    '[a]: https://x.example',
    '| - |',
    '|:-|-:|',
    '<div>',
    '</div>',
  ];
  const endings = ['\n', '\n', '\n\n', '\r\n', '\n  \n'];

  // A small seeded generator (mulberry32): the same seed gives the same texts on every run.
  function generator(seed: number) {
    let state = seed >>> 0;
    const next = () => {
      state = (state + 0x6d2b79f5) >>> 0;
      let value = Math.imul(state ^ (state >>> 15), 1 | state);
      value = (value + Math.imul(value ^ (value >>> 7), 61 | value)) ^ value;
      return ((value ^ (value >>> 14)) >>> 0) / 4_294_967_296;
    };
    const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)] as T;
    const line = () => {
      if (next() < 0.25) return pick(lines);
      const count = 1 + Math.floor(next() * 6);
      return pick(starts) + Array.from({ length: count }, () => pick(inline)).join(pick(['', ' ']));
    };
    return () => {
      const count = 1 + Math.floor(next() * 8);
      return Array.from({ length: count }, line).reduce(
        (text, added) => text + pick(endings) + added,
      );
    };
  }

  const texts = (seed: number, count: number) => Array.from({ length: count }, generator(seed));

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i', (seed) => {
    for (const markdown of texts(seed, 60)) {
      expect(renderMarkdown(markdown, origins), JSON.stringify(markdown)).toBe(
        renderMarkdownInFullForTests(markdown, origins),
      );
    }
  });

  // Long enough to be parsed in pieces, one text to a test.
  it.each(texts(11, 3).map((unit, index) => [index, unit] as const))(
    'seed 11, long text %i',
    (_index, unit) => {
      const markdown = `${unit}\n\n`.repeat(Math.ceil(17_000 / (unit.length + 2)));
      expect(renderMarkdown(markdown, origins)).toBe(
        renderMarkdownInFullForTests(markdown, origins),
      );
    },
  );
});

describe('description summary', () => {
  it.each([
    ['Plain text.', 'Plain text.'],
    ['# Title\n\nThe real start.\n\nMore.', 'The real start.'],
    ['\n\n   \n\nSecond try', 'Second try'],
    ['Read [here](https://example.com) now', 'Read here now'],
    ['**Bold** _it_ `code` > quote', 'Bold it code quote'],
    ['A (nested (aside)) end', 'A end'],
    ['**Cirqus Voltaire** (Bally, 1997).\n\nMore.', 'Cirqus Voltaire.'],
    ['## Only a heading', ''],
    ['Windows\r\n\r\nline ends', 'Windows'],
    ['', ''],
    [null, ''],
  ])('%o gives %o', (description, expected) => {
    expect(descriptionSummary(description)).toBe(expected);
  });
});
