// The RAM-snapshot items the native side relays, and the bounded queue that uploads them
// one at a time, in order, with retries of passing failures.
import { ref, type Ref } from 'vue';
import type { RamdumpSignature } from '../native/types';
import { isFatalUploadError, isTransientUploadError } from './errors';

export interface RamdumpItem {
  dump: string;
  seq: number;
  epoch: number;
  signature?: RamdumpSignature;
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// The payload may carry its signature, null, or nothing; only a whole signature is kept.
export function parseRamdumpPayload(payload: unknown): RamdumpItem | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) return null;
  const record = payload as Record<string, unknown>;
  const { dump, seq, epoch, signature } = record;
  if (typeof dump !== 'string' || dump === '') return null;
  if (!isNumber(seq) || seq <= 0 || !isNumber(epoch)) return null;
  const item: RamdumpItem = { dump, seq, epoch };
  if (typeof signature === 'object' && signature !== null) {
    const { kid, ms, mac } = signature as Record<string, unknown>;
    if (isNumber(kid) && isNumber(ms) && typeof mac === 'string') item.signature = { kid, ms, mac };
  }
  return item;
}

interface RamdumpUploadQueueOptions {
  maxQueue?: number;
  maxRetries?: number;
  retryBaseMs?: number;
  canAccept: (item: RamdumpItem) => boolean;
  canProcess: () => boolean;
  currentEpoch: () => number | null;
  upload: (item: RamdumpItem) => Promise<unknown>;
  onDrop?: () => void;
  onRetry?: (attempt: number, error: unknown) => void;
  onUploadFailed?: (error: unknown) => void;
}

interface RamdumpUploadQueue {
  enqueue(item: RamdumpItem): boolean;
  clear(): void;
  reset(): void;
  kick(): void;
  waitForIdle(): Promise<void>;
  isBusy(): boolean;
  queue: Ref<RamdumpItem[]>;
  workerRunning: Ref<boolean>;
}

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createRamdumpUploadQueue(options: RamdumpUploadQueueOptions): RamdumpUploadQueue {
  const maxQueue = options.maxQueue ?? 24;
  const maxRetries = options.maxRetries ?? 3;
  const retryBaseMs = options.retryBaseMs ?? 400;
  const queue = ref<RamdumpItem[]>([]);
  const workerRunning = ref(false);
  let waiters: (() => void)[] = [];
  // A reset starts a new generation; a worker of an older one stops at its next step.
  let generation = 0;

  const epochMatches = (item: RamdumpItem) => {
    const epoch = options.currentEpoch();
    return epoch === null || epoch === item.epoch;
  };

  function releaseWaiters(): void {
    const released = waiters;
    waiters = [];
    for (const resolve of released) resolve();
  }

  async function uploadWithRetries(item: RamdumpItem): Promise<void> {
    for (let attempt = 1; ; attempt += 1) {
      try {
        await options.upload(item);
        return;
      } catch (error) {
        const last = attempt >= maxRetries;
        if (isFatalUploadError(error) || last || !isTransientUploadError(error)) throw error;
        options.onRetry?.(attempt, error);
        await pause(retryBaseMs * 2 ** (attempt - 1));
        if (!options.canProcess()) throw error;
      }
    }
  }

  async function work(): Promise<void> {
    if (workerRunning.value) return;
    workerRunning.value = true;
    const mine = generation;
    try {
      while (mine === generation && queue.value.length > 0 && options.canProcess()) {
        const item = queue.value.shift();
        if (item === undefined) break;
        if (!epochMatches(item)) continue;
        try {
          await uploadWithRetries(item);
        } catch (error) {
          options.onUploadFailed?.(error);
        }
      }
    } finally {
      if (mine === generation) {
        workerRunning.value = false;
        if (queue.value.length === 0) releaseWaiters();
      }
    }
  }

  function kick(): void {
    void work();
  }

  return {
    enqueue(item) {
      if (!options.canAccept(item) || !epochMatches(item)) return false;
      if (queue.value.length >= maxQueue) {
        queue.value = [item];
        options.onDrop?.();
      } else {
        queue.value.push(item);
      }
      kick();
      return true;
    },
    clear() {
      queue.value = [];
    },
    reset() {
      generation += 1;
      queue.value = [];
      workerRunning.value = false;
      releaseWaiters();
    },
    kick,
    waitForIdle() {
      if (!workerRunning.value && queue.value.length === 0) return Promise.resolve();
      return new Promise<void>((resolve) => waiters.push(resolve));
    },
    isBusy() {
      return workerRunning.value || queue.value.length > 0;
    },
    queue,
    workerRunning,
  };
}
