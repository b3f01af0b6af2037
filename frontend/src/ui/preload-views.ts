// The lazily loaded views of the pages a click can open, loaded ahead of the click once the
// page is idle: a first visit then waits for no code. One view at a time, each in a task of
// its own, so that input is never held up behind them.
import { loadRouteLocation, type Router } from 'vue-router';

export type WhenIdle = (run: () => void) => () => void;

// The page's idle callback where the engine has one, else a while after the last frame.
const whenIdle: WhenIdle = (run) => {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(run, { timeout: 2000 });
    return () => {
      window.cancelIdleCallback(handle);
    };
  }
  const timer = setTimeout(run, 500);
  return () => {
    clearTimeout(timer);
  };
};

/**
 * Loads the views of `paths` (route addresses; a required parameter may be any text) one
 * after the other, each when the page is idle. Returns the function that stops what is left.
 */
export function preloadRouteViews(
  router: Router,
  paths: readonly string[],
  idle: WhenIdle = whenIdle,
): () => void {
  let cancel: (() => void) | null = null;
  let stopped = false;
  const next = (index: number): void => {
    if (stopped || index >= paths.length) return;
    cancel = idle(() => {
      cancel = null;
      const path = paths[index] ?? '';
      loadRouteLocation(router.resolve(path))
        .catch((error: unknown) => {
          // The navigation loads it again and reports what fails.
          console.warn(`[router] preloading ${path} failed`, error);
        })
        .finally(() => {
          next(index + 1);
        });
    });
  };
  next(0);
  return () => {
    stopped = true;
    cancel?.();
  };
}
