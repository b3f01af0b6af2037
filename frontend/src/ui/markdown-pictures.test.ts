import { describe, expect, it } from 'vitest';
import { inlineAddress, nestedUseSvg, pngBytes } from '../test/pictures';
import { renderMarkdown } from './markdown';

const origins = ['https://api.tavrix.example'];
const svg = `data:image/svg+xml,${encodeURIComponent(nestedUseSvg())}`;
const png = inlineAddress('image/png', pngBytes(32, 32));

describe('pictures in Markdown from the network', () => {
  it.each([
    { name: 'the nested <use> SVG', markdown: `![bomb](${svg})`, html: '<p>bomb</p>' },
    {
      name: 'the nested <use> SVG in raw HTML',
      markdown: `<img src="${svg}" alt="bomb">`,
      html: 'bomb',
    },
    {
      name: 'a 30000 x 30000 PNG',
      markdown: `![big](${inlineAddress('image/png', pngBytes(30000, 30000))})`,
      html: '<p>big</p>',
    },
    {
      // The sanitiser's schema keeps web addresses only.
      name: 'an inline PNG',
      markdown: `![dot](${png})`,
      html: '<p>dot</p>',
    },
    {
      name: 'a service picture, left for the media cache',
      markdown: '![art](https://api.tavrix.example/media/1/a.svg)',
      html: '<p><img alt="art" data-outside-src="https://api.tavrix.example/media/1/a.svg"></p>',
    },
    {
      // The sanitiser drops the candidates.
      name: 'a service picture with candidates',
      markdown:
        '<img src="https://api.tavrix.example/a.png" srcset="https://api.tavrix.example/b.png 2x" alt="art">',
      html: '<img alt="art" data-outside-src="https://api.tavrix.example/a.png">',
    },
  ])('$name', ({ markdown, html }) => {
    expect(renderMarkdown(markdown, origins)).toBe(html);
  });
});
