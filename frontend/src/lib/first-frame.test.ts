import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultFirstFrameTimeoutMs, onFirstFrameOrTimeout } from './first-frame';

// A frame source the test fires by hand; left alone it never fires, like a hidden WebKitGTK window.
function manualFrames() {
  const pending = new Map<number, () => void>();
  let next = 1;
  return {
    requestFrame: (callback: () => void) => {
      const handle = next++;
      pending.set(handle, callback);
      return handle;
    },
    cancelFrame: (handle: number) => {
      pending.delete(handle);
    },
    fire: () => {
      const callbacks = Array.from(pending.values());
      pending.clear();
      for (const callback of callbacks) callback();
    },
    pendingCount: () => pending.size,
  };
}

describe('onFirstFrameOrTimeout', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('runs the action from the timer when no frame ever comes', () => {
    const frames = manualFrames();
    const action = vi.fn();
    onFirstFrameOrTimeout(action, frames);

    vi.advanceTimersByTime(defaultFirstFrameTimeoutMs - 1);
    expect(action).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(action).toHaveBeenCalledTimes(1);
    expect(frames.pendingCount()).toBe(0);

    vi.advanceTimersByTime(10_000);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('runs the action once when the frame comes first and the timer fires later', () => {
    const frames = manualFrames();
    const action = vi.fn();
    onFirstFrameOrTimeout(action, frames);

    frames.fire();
    expect(action).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(10_000);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('runs the action once when the timer comes first and the frame fires later', () => {
    let frame: (() => void) | undefined;
    const action = vi.fn();
    // A frame source that cannot cancel: the late frame must still be ignored.
    onFirstFrameOrTimeout(action, {
      requestFrame: (callback) => {
        frame = callback;
        return 1;
      },
      cancelFrame: () => undefined,
    });

    vi.advanceTimersByTime(defaultFirstFrameTimeoutMs);
    frame?.();
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('uses the real requestAnimationFrame and setTimeout by default', () => {
    const action = vi.fn();
    onFirstFrameOrTimeout(action, { timeoutMs: 1000 });
    // Fake timers drive requestAnimationFrame at 16 ms frames.
    vi.advanceTimersByTime(20);
    expect(action).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(2000);
    expect(action).toHaveBeenCalledTimes(1);
  });

  it('never runs the action once cancelled', () => {
    const frames = manualFrames();
    const action = vi.fn();
    const cancel = onFirstFrameOrTimeout(action, frames);
    cancel();
    frames.fire();
    vi.advanceTimersByTime(10_000);
    expect(action).not.toHaveBeenCalled();
  });
});
