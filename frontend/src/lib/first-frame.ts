// In a WebKitGTK window that was never shown, requestAnimationFrame never fires, so
// waiting for a frame before showing the window would wait forever. The action runs
// once, on the first frame or after the timeout, whichever comes first.

export interface FirstFrameOptions {
  timeoutMs?: number;
  requestFrame?: (callback: () => void) => number;
  cancelFrame?: (handle: number) => void;
  setTimer?: (callback: () => void, ms: number) => unknown;
  clearTimer?: (handle: unknown) => void;
}

export const defaultFirstFrameTimeoutMs = 50;

export function onFirstFrameOrTimeout(
  action: () => void,
  options: FirstFrameOptions = {},
): () => void {
  const requestFrame = options.requestFrame ?? ((cb: () => void) => requestAnimationFrame(cb));
  const cancelFrame =
    options.cancelFrame ??
    ((handle: number) => {
      cancelAnimationFrame(handle);
    });
  const setTimer = options.setTimer ?? ((cb: () => void, ms: number) => setTimeout(cb, ms));
  const clearTimer =
    options.clearTimer ??
    ((handle: unknown) => {
      clearTimeout(handle as ReturnType<typeof setTimeout>);
    });

  let settled = false;
  let frameHandle: number | undefined;
  let timerHandle: unknown;

  const settle = (): boolean => {
    if (settled) return false;
    settled = true;
    if (frameHandle !== undefined) cancelFrame(frameHandle);
    if (timerHandle !== undefined) clearTimer(timerHandle);
    return true;
  };

  timerHandle = setTimer(() => {
    timerHandle = undefined;
    if (settle()) action();
  }, options.timeoutMs ?? defaultFirstFrameTimeoutMs);
  frameHandle = requestFrame(() => {
    frameHandle = undefined;
    if (settle()) action();
  });

  return () => {
    settle();
  };
}
