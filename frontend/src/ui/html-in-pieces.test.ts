import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';
import MarkdownContent from './MarkdownContent.vue';
import { firstPieceChars, pieceChars, showHtmlInPieces, type NextFrame } from './html-in-pieces';
import { markdownSizeLimit, plainMarkdown } from './markdown';

// Frames run by hand: each call of run() is one frame.
function frames() {
  const waiting: (() => void)[] = [];
  const nextFrame: NextFrame = (run) => {
    waiting.push(run);
    return () => {
      const at = waiting.indexOf(run);
      if (at >= 0) waiting.splice(at, 1);
    };
  };
  const run = (): number => {
    let count = 0;
    while (waiting.length > 0) {
      waiting.shift()?.();
      count += 1;
    }
    return count;
  };
  return { nextFrame, run, pending: () => waiting.length };
}

const words = (count: number, word = 'mot') =>
  Array.from({ length: count }, (_, i) => `${word}${String(i)}`).join(' ');

describe('HTML shown in pieces', () => {
  it.each([
    ['one long plain paragraph', plainMarkdown(`${words(9000)}\n${words(9000, 'ligne')}`)],
    [
      'many blocks with links, lists and a table',
      Array.from(
        { length: 150 },
        (_, i) =>
          `<h2>Titre ${String(i)}</h2><p>Un <a href="https://example.org/${String(i)}">lien</a> et <strong>${words(20)}</strong></p><ul><li>${words(8)}</li><li>b</li></ul><table><tbody><tr><td>${String(i)}</td></tr></tbody></table>`,
      ).join('\n'),
    ],
    ['one word longer than a piece', `<p>${'x'.repeat(pieceChars * 3)}</p>`],
    ['emoji across the cuts', `<p>${'😀'.repeat(pieceChars * 2)}</p>`],
  ])('ends with the same content as all at once: %s', (_case, html) => {
    const whole = document.createElement('div');
    whole.innerHTML = html;
    const target = document.createElement('div');
    target.textContent = 'what was there';
    const clock = frames();
    const done = vi.fn();
    showHtmlInPieces(target, html, { nextFrame: clock.nextFrame, done });
    expect(target.textContent.length).toBeLessThanOrEqual(firstPieceChars + 1);
    expect(target.textContent.length).toBeGreaterThan(0);
    expect(target.textContent).not.toContain('what was there');
    expect(done).not.toHaveBeenCalled();
    const count = clock.run();
    expect(count).toBeGreaterThanOrEqual(Math.floor(whole.textContent.length / pieceChars) - 1);
    expect(target.innerHTML).toBe(whole.innerHTML);
    expect(done).toHaveBeenCalledOnce();
  });

  it('puts a short text in at once', () => {
    const target = document.createElement('div');
    const clock = frames();
    const done = vi.fn();
    showHtmlInPieces(target, '<p>court</p><ul><li>a</li></ul>', {
      nextFrame: clock.nextFrame,
      done,
    });
    expect(target.innerHTML).toBe('<p>court</p><ul><li>a</li></ul>');
    expect(done).toHaveBeenCalledOnce();
    expect(clock.pending()).toBe(0);
  });

  it('stops where it is when stopped', () => {
    const target = document.createElement('div');
    const clock = frames();
    const stop = showHtmlInPieces(target, plainMarkdown(words(20_000)), {
      nextFrame: clock.nextFrame,
    });
    const shown = target.textContent.length;
    stop();
    clock.run();
    expect(target.textContent.length).toBe(shown);
  });
});

describe('a long body in the Markdown view', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('shows the first screen at once and the rest a frame at a time, busy until then', async () => {
    const clock = frames();
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => {
      clock.nextFrame(run);
      return 0;
    });
    vi.stubGlobal('cancelAnimationFrame', () => undefined);
    // Past the size limit: plain text at once, with no worker.
    const body = words(30_000).slice(0, markdownSizeLimit + 10);
    const wrapper = mount(MarkdownContent, { props: { markdown: body } });
    await nextTick();
    const root = wrapper.get('.markdown-content');
    expect(root.text().length).toBeLessThanOrEqual(firstPieceChars + 1);
    expect(root.attributes('aria-busy')).toBe('true');
    clock.run();
    await nextTick();
    expect(root.text()).toBe(`${body.slice(0, markdownSizeLimit)}…`);
    expect(root.attributes('aria-busy')).toBeUndefined();
    wrapper.unmount();
  });
});
