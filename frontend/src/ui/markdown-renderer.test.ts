import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setApiBaseUrl } from '../api/headers';
import { inThreadWorker, textsReceived, type TestWorker } from '../test/markdown-worker';
import { waitUntil } from '../test/wait';
import MarkdownContent from './MarkdownContent.vue';
import type { MarkdownWorker } from './markdown-renderer';
import {
  markdownTimeBudgetMs,
  renderMarkdownOffThread,
  sampleTimesInBudget,
  setMarkdownWorkerFactory,
  warmMarkdownRenderer,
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
    expect(textsReceived(workers[0])).toEqual([markdown]);
    first.unmount();
    again.unmount();
  });

  const slow = `${'['.repeat(500)}x${']'.repeat(500)}`;
  const slowPlain = `<p class="markdown-plain">${slow}</p>`;
  const holdsSlow = { answers: (request: { markdown: string }) => request.markdown !== slow };

  it('starts the worker ahead with its sample, so that the first text finds it warm', async () => {
    const workers = startedWorkers(() => inThreadWorker());
    warmMarkdownRenderer();
    expect(workers).toHaveLength(1);
    expect(workers[0]?.received.map((r) => r.sample)).toEqual([true]);
    expect(await renderMarkdownOffThread('*warm*')).toBe('<p><em>warm</em></p>');
    expect(workers).toHaveLength(1);
  });

  it('ends a worker past its budget, warms a new one at once and renders the next text on it', async () => {
    vi.useFakeTimers();
    const workers = startedWorkers(
      () => inThreadWorker(holdsSlow),
      () => inThreadWorker(),
    );
    const shown = renderMarkdownOffThread(slow);
    const queued = renderMarkdownOffThread('*after the slow one*');
    await vi.advanceTimersByTimeAsync(markdownTimeBudgetMs - 1);
    expect(workers[0]?.ended).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await shown).toBe(slowPlain);
    expect(workers[0]?.ended).toBe(true);
    expect(workers[1]?.received[0]?.sample).toBe(true);
    await vi.runOnlyPendingTimersAsync();
    expect(await queued).toBe('<p><em>after the slow one</em></p>');
    expect(workers).toHaveLength(2);
  });

  it('keeps a text plain that ran out of time on a warm worker of a quiet machine', async () => {
    vi.useFakeTimers();
    const workers = startedWorkers(
      () => inThreadWorker(holdsSlow),
      () => inThreadWorker(),
    );
    const shown = renderMarkdownOffThread(slow);
    await vi.advanceTimersByTimeAsync(markdownTimeBudgetMs);
    expect(await shown).toBe(slowPlain);
    // The new worker's sample is as quick as before: the text was slow, not the machine.
    await vi.runOnlyPendingTimersAsync();
    const again = mount(MarkdownContent, { props: { markdown: slow } });
    expect(again.find('.markdown-content').attributes('aria-busy')).toBeUndefined();
    expect(await renderMarkdownOffThread(slow)).toBe(slowPlain);
    expect(textsReceived(workers[1])).toEqual([]);
    again.unmount();
  });

  it('tries a text that ran out of time on a busy machine again when it is shown again', async () => {
    vi.useFakeTimers();
    const busySampleMs = (2 * markdownTimeBudgetMs) / sampleTimesInBudget;
    const workers = startedWorkers(
      () => inThreadWorker(holdsSlow),
      () => inThreadWorker({ sampleMs: busySampleMs, answers: () => true }),
    );
    const shown = renderMarkdownOffThread(slow);
    await vi.advanceTimersByTimeAsync(markdownTimeBudgetMs);
    expect(await shown).toBe(slowPlain);
    await vi.runOnlyPendingTimersAsync();
    // The machine now renders the sample slower: the text gets a budget to match.
    const again = renderMarkdownOffThread(slow);
    await vi.runOnlyPendingTimersAsync();
    expect(await again).not.toBe(slowPlain);
    expect(textsReceived(workers[1])).toEqual([slow]);
  });

  it('lets the next text past a closed view whose render has not finished', async () => {
    const workers = startedWorkers(
      () => inThreadWorker({ answers: (request) => !request.markdown.startsWith('# Closed') }),
      () => inThreadWorker(),
    );
    const closed = mount(MarkdownContent, { props: { markdown: '# Closed one' } });
    const queuedClosed = mount(MarkdownContent, { props: { markdown: '# Closed too' } });
    expect(await waitUntil(() => textsReceived(workers[0]).length === 1)).toBe(true);
    queuedClosed.unmount();
    closed.unmount();
    expect(workers[0]?.ended).toBe(true);
    const next = mount(MarkdownContent, { props: { markdown: '## Next item' } });
    expect(await waitUntil(() => next.find('h2').exists())).toBe(true);
    expect(textsReceived(workers[1])).toEqual(['## Next item']);
    next.unmount();
  });

  it('keeps rendering a text another view still waits for', async () => {
    const workers = startedWorkers(() => inThreadWorker());
    const markdown = '## Shared item';
    const closed = mount(MarkdownContent, { props: { markdown } });
    const open = mount(MarkdownContent, { props: { markdown } });
    closed.unmount();
    expect(await waitUntil(() => open.find('h2').exists())).toBe(true);
    expect(workers).toHaveLength(1);
    open.unmount();
  });

  it('takes no answer from an ended worker for the text rendering now', async () => {
    vi.useFakeTimers();
    const workers = startedWorkers(
      () => inThreadWorker(holdsSlow),
      () => inThreadWorker({ answers: () => false }),
    );
    const shown = renderMarkdownOffThread(slow);
    const next = renderMarkdownOffThread('*the next one*');
    await vi.advanceTimersByTimeAsync(markdownTimeBudgetMs);
    expect(await shown).toBe(slowPlain);
    await vi.runOnlyPendingTimersAsync();
    expect(textsReceived(workers[1])).toEqual(['*the next one*']);
    // The ended worker's answer was already on its way.
    const late = workers[0]?.received.find((r) => r.markdown === slow);
    if (late !== undefined) workers[0]?.answer({ ...late, markdown: '*the slow one, late*' });
    const request = workers[1]?.received.find((r) => r.markdown === '*the next one*');
    if (request !== undefined) workers[1]?.answer(request);
    expect(await next).toBe('<p><em>the next one</em></p>');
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

  it('keeps pictures from the web API origin only, for the media cache to show', async () => {
    setApiBaseUrl('https://api.tavrix.example/');
    const workers = startedWorkers(() => inThreadWorker());
    const html = await renderMarkdownOffThread(
      '![art](https://api.tavrix.example/media/1/a.png) ![spy](https://tracker.example/p.gif)',
    );
    expect(workers[0]?.received[0]?.artOrigins).toEqual(['https://api.tavrix.example']);
    expect(html).toContain(
      '<img alt="art" data-outside-src="https://api.tavrix.example/media/1/a.png">',
    );
    expect(html).not.toContain(' src="https:');
    expect(html).not.toContain('tracker.example');
  });

  it('renders a text again for the picture origins of the moment', async () => {
    startedWorkers(() => inThreadWorker());
    const markdown = '![art](https://media.tavrix.example/a.png)';
    setApiBaseUrl('https://api.tavrix.example/');
    expect(await renderMarkdownOffThread(markdown)).toBe('<p>art</p>');
    setApiBaseUrl('https://media.tavrix.example/');
    expect(await renderMarkdownOffThread(markdown)).toBe(
      '<p><img alt="art" data-outside-src="https://media.tavrix.example/a.png"></p>',
    );
  });
});
