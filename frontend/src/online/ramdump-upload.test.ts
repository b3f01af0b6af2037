import { afterEach, describe, expect, it, vi } from 'vitest';
import { GameServerError } from './errors';
import { createRamdumpUploadQueue, parseRamdumpPayload, type RamdumpItem } from './ramdump-upload';

const item = (seq: number, epoch = 1): RamdumpItem => ({ dump: 'AAAA', seq, epoch });

describe('parseRamdumpPayload', () => {
  const signature = { kid: 1, ms: 2, mac: 'ff'.repeat(32) };
  const cases: { name: string; payload: unknown; item: RamdumpItem | null }[] = [
    {
      name: 'a signed snapshot',
      payload: { ...item(1), signature },
      item: { ...item(1), signature },
    },
    { name: 'an unsigned snapshot', payload: item(2), item: item(2) },
    { name: 'a null signature', payload: { ...item(3), signature: null }, item: item(3) },
    {
      name: 'a signature without mac',
      payload: { ...item(4), signature: { kid: 1, ms: 2 } },
      item: item(4),
    },
    { name: 'an empty dump', payload: { ...item(1), dump: '' }, item: null },
    { name: 'seq 0', payload: item(0), item: null },
    { name: 'a text seq', payload: { ...item(1), seq: '1' }, item: null },
    { name: 'no epoch', payload: { dump: 'AAAA', seq: 1 }, item: null },
    { name: 'not an object', payload: 'dump', item: null },
  ];
  for (const c of cases) {
    it(`reads ${c.name}`, () => {
      expect(parseRamdumpPayload(c.payload)).toEqual(c.item);
    });
  }
});

describe('createRamdumpUploadQueue', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function queueWith(upload: (item: RamdumpItem) => Promise<unknown>, epoch: number | null = 1) {
    const events: string[] = [];
    const state = { processing: true, epoch };
    const queue = createRamdumpUploadQueue({
      canAccept: () => true,
      canProcess: () => state.processing,
      currentEpoch: () => state.epoch,
      upload,
      onDrop: () => events.push('drop'),
      onRetry: (attempt) => events.push(`retry ${String(attempt)}`),
      onUploadFailed: (error) => events.push(`failed ${(error as Error).message}`),
    });
    return { queue, events, state };
  }

  it('keeps only the newest snapshot when the 25th arrives while 24 wait', () => {
    const { queue, events, state } = queueWith(() => Promise.resolve());
    state.processing = false;
    for (let seq = 1; seq <= 24; seq += 1) queue.enqueue(item(seq));
    expect(queue.queue.value).toHaveLength(24);
    queue.enqueue(item(25));
    expect(queue.queue.value.map((i) => i.seq)).toEqual([25]);
    expect(events).toEqual(['drop']);
  });

  it('refuses another epoch and takes every epoch without a current one', () => {
    const { queue, state } = queueWith(() => Promise.resolve());
    state.processing = false;
    expect(queue.enqueue(item(1, 2))).toBe(false);
    state.epoch = null;
    expect(queue.enqueue(item(1, 2))).toBe(true);
  });

  it('drops a waiting snapshot whose epoch went stale without uploading it', async () => {
    const sent: number[] = [];
    const { queue, state } = queueWith((i) => {
      sent.push(i.seq);
      return Promise.resolve();
    });
    state.processing = false;
    queue.enqueue(item(1));
    queue.enqueue(item(2));
    state.epoch = 2;
    state.processing = true;
    queue.kick();
    await queue.waitForIdle();
    expect(sent).toEqual([]);
  });

  it('tries a time-out three times, after 400 and 800 ms', async () => {
    vi.useFakeTimers();
    let tries = 0;
    const { queue, events } = queueWith(() => {
      tries += 1;
      return Promise.reject(new Error('Request timed out.'));
    });
    queue.enqueue(item(1));
    await vi.advanceTimersByTimeAsync(399);
    expect(tries).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(tries).toBe(2);
    await vi.advanceTimersByTimeAsync(799);
    expect(tries).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(tries).toBe(3);
    await queue.waitForIdle();
    expect(events).toEqual(['retry 1', 'retry 2', 'failed Request timed out.']);
  });

  const once: { name: string; error: Error }[] = [
    { name: 'a code 9 answer', error: new GameServerError('precondition', 400, 9) },
    { name: 'an answer of neither kind', error: new GameServerError('bad dump', 400, 3) },
  ];
  for (const { name, error } of once) {
    it(`tries ${name} once and goes on with the next snapshot`, async () => {
      const sent: number[] = [];
      const { queue, events } = queueWith((i) => {
        sent.push(i.seq);
        return i.seq === 1 ? Promise.reject(error) : Promise.resolve();
      });
      queue.enqueue(item(1));
      queue.enqueue(item(2));
      await queue.waitForIdle();
      expect(sent).toEqual([1, 2]);
      expect(events).toEqual([`failed ${error.message}`]);
    });
  }

  it('stops retrying when processing is no longer allowed after a wait', async () => {
    vi.useFakeTimers();
    let tries = 0;
    const { queue, events, state } = queueWith(() => {
      tries += 1;
      return Promise.reject(new Error('network down'));
    });
    queue.enqueue(item(1));
    await vi.advanceTimersByTimeAsync(0);
    state.processing = false;
    await vi.advanceTimersByTimeAsync(400);
    expect(tries).toBe(1);
    expect(events).toEqual(['retry 1', 'failed network down']);
    expect(queue.workerRunning.value).toBe(false);
  });

  it('answers waiters at once when idle, and releases them on reset', async () => {
    const { queue, state } = queueWith(() => new Promise(() => undefined));
    await queue.waitForIdle();
    queue.enqueue(item(1));
    expect(queue.isBusy()).toBe(true);
    const waiting = queue.waitForIdle();
    state.processing = false;
    queue.reset();
    await waiting;
    expect(queue.isBusy()).toBe(false);
  });
});
