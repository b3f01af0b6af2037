// A repeating tick that starts only when asked, with pause and resume.
import { ref } from 'vue';

export function createPoller(tick: () => void, intervalMs: number) {
  const isActive = ref(false);
  let timer: ReturnType<typeof setInterval> | null = null;

  function pause(): void {
    if (timer !== null) clearInterval(timer);
    timer = null;
    isActive.value = false;
  }

  function resume(): void {
    if (timer !== null) return;
    timer = setInterval(tick, intervalMs);
    isActive.value = true;
  }

  return { isActive, pause, resume };
}
