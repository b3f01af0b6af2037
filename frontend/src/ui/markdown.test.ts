import { describe, expect, it } from 'vitest';
import { renderMarkdown } from './markdown';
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
