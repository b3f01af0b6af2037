import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setApiBaseUrl } from '../api/headers';
import { inThreadWorker, type TestWorker } from '../test/markdown-worker';
import { waitUntil } from '../test/wait';
import MarkdownContent from './MarkdownContent.vue';
import type { MarkdownWorker } from './markdown-renderer';
import {
  markdownTimeBudgetMs,
  renderMarkdownOffThread,
  setMarkdownWorkerFactory,
} from './markdown-renderer';

// Each worker the renderer starts, in order.
function startedWorkers(...makers: (() => MarkdownWorker)[]): TestWorker[] {
  const started: TestWorker[] = [];
  setMarkdownWorkerFactory(() => {
    const make = makers[Math.min(started.length, makers.length - 1)] ?? (() => inThreadWorker());
    const worker = make() as TestWorker;
    started.push(worker);
    return worker;
  });
  return started;
}

afterEach(() => {
  vi.useRealTimers();
  setMarkdownWorkerFactory(null);
  setApiBaseUrl(__BUILD_SETTINGS__.webApiHost);
});

describe('Markdown rendered off the page thread', () => {
  it('shows the plain text at once, the HTML once the worker answers, then at once', async () => {
    const workers = startedWorkers(() => inThreadWorker());
    const markdown = '## Winter cup\n\nAll **tables** on the list.';
    const first = mount(MarkdownContent, { props: { markdown } });
    expect(first.find('.markdown-plain').text()).toBe(markdown);
    expect(first.find('.markdown-content').attributes('aria-busy')).toBe('true');
    expect(await waitUntil(() => first.find('h2').exists())).toBe(true);
    expect(first.find('strong').text()).toBe('tables');
    expect(first.find('.markdown-content').attributes('aria-busy')).toBeUndefined();

    const again = mount(MarkdownContent, { props: { markdown } });
    expect(again.find('h2').text()).toBe('Winter cup');
    expect(workers[0]?.received).toHaveLength(1);
    first.unmount();
    again.unmount();
  });

  it('ends a worker past its budget, keeps the plain text and renders the next text anew', async () => {
    vi.useFakeTimers();
    const workers = startedWorkers(
      () => inThreadWorker(false),
      () => inThreadWorker(),
    );
    const slow = `${'['.repeat(500)}x${']'.repeat(500)}`;
    const shown = renderMarkdownOffThread(slow);
    const queued = renderMarkdownOffThread('*after the slow one*');
    await vi.advanceTimersByTimeAsync(markdownTimeBudgetMs - 1);
    expect(workers[0]?.ended).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await shown).toBe(`<p class="markdown-plain">${slow}</p>`);
    expect(workers[0]?.ended).toBe(true);
    await vi.runOnlyPendingTimersAsync();
    expect(await queued).toBe('<p><em>after the slow one</em></p>');
    expect(workers).toHaveLength(2);
    // What ran past the budget is not tried again.
    expect(await renderMarkdownOffThread(slow)).toBe(`<p class="markdown-plain">${slow}</p>`);
    expect(workers[1]?.received).toHaveLength(1);
  });

  const failing = (): TestWorker => {
    const worker = inThreadWorker(false);
    const post = worker.postMessage.bind(worker);
    worker.postMessage = (message) => {
      post(message);
      setTimeout(() => worker.onerror?.(new ErrorEvent('error')), 0);
    };
    return worker;
  };
  it.each([
    ['a worker that fails', failing],
    [
      'no worker at all',
      (): TestWorker => {
        throw new ReferenceError('Worker is not defined');
      },
    ],
  ])('shows the plain text with %s', async (_case, make) => {
    startedWorkers(make);
    const markdown = `# ${_case} <b>x</b>`;
    expect(await renderMarkdownOffThread(markdown)).toBe(
      `<p class="markdown-plain"># ${_case} &lt;b&gt;x&lt;/b&gt;</p>`,
    );
  });

  it.each([
    [
      '350 nested lists with lone CR line endings',
      Array.from({ length: 350 }, (_, i) => `${' '.repeat(i * 2)}- ${String(i)}`).join('\r'),
    ],
    [
      'quotes deepened line by line with lone CR line endings',
      Array.from({ length: 30 }, (_, i) => `${'>'.repeat(i + 1)} q`).join('\r'),
    ],
    ['a text past the size limit', 'x'.repeat(200 * 1024)],
  ])('never sends %s to the worker', async (_case, markdown) => {
    const workers = startedWorkers(() => inThreadWorker());
    const html = await renderMarkdownOffThread(markdown);
    expect(html).toMatch(/^<p class="markdown-plain">/);
    expect(workers).toHaveLength(0);
  });

  it('lets pictures load from the web API origin only', async () => {
    setApiBaseUrl('https://api.tavrix.example/');
    const workers = startedWorkers(() => inThreadWorker());
    const html = await renderMarkdownOffThread(
      '![art](https://api.tavrix.example/media/1/a.png) ![spy](https://tracker.example/p.gif)',
    );
    expect(workers[0]?.received[0]?.artOrigins).toEqual(['https://api.tavrix.example']);
    expect(html).toContain('<img src="https://api.tavrix.example/media/1/a.png" alt="art">');
    expect(html).not.toContain('tracker.example');
  });
});
