// The hero's slide timer, stepped from code a few times a second rather than animated: a
// running animation costs a repaint every frame where the view draws without a GPU, and there
// each step is one too, so it steps once a second. It counts only the time it runs, so a pause
// (hover, the player at rest) resumes where it stopped.
import { onBeforeUnmount, ref, watch, type Ref, type WatchSource } from 'vue';
import { drawsWithoutGpu } from '../native/bridge';

const slideTimings = {
  durationMs: 9000,
  stepMs: 250,
  stepWithoutGpuMs: 1000,
};

interface SlideTimer {
  // From 0 to 1 over the slide's time.
  progress: Ref<number>;
  restart(): void;
}

export function useSlideTimer(running: WatchSource<boolean>, onEnd: () => void): SlideTimer {
  const progress = ref(0);
  let elapsedMs = 0;
  let since = 0;
  let ticker: ReturnType<typeof setInterval> | null = null;

  function step(): void {
    const now = performance.now();
    elapsedMs += now - since;
    since = now;
    if (elapsedMs < slideTimings.durationMs) {
      progress.value = elapsedMs / slideTimings.durationMs;
      return;
    }
    restart();
    onEnd();
  }

  function start(): void {
    if (ticker !== null) return;
    since = performance.now();
    ticker = setInterval(
      step,
      drawsWithoutGpu() ? slideTimings.stepWithoutGpuMs : slideTimings.stepMs,
    );
  }

  function stop(): void {
    if (ticker === null) return;
    clearInterval(ticker);
    ticker = null;
    elapsedMs += performance.now() - since;
  }

  function restart(): void {
    elapsedMs = 0;
    since = performance.now();
    progress.value = 0;
  }

  watch(
    running,
    (on) => {
      if (on) start();
      else stop();
    },
    { immediate: true },
  );
  onBeforeUnmount(stop);
  return { progress, restart };
}
