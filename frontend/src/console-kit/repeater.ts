// Repeats held directions: the action at once, again after 350 ms, then every 130 ms until
// released. Each held input has its own id ("k:<key>", "p:<uuid>:<button>"), so pads and the
// keyboard repeat independently.
import { isRepeatable, type ConsoleAction } from './actions';

export const repeatDelayMs = 350;
export const repeatIntervalMs = 130;

interface Repeater {
  press(id: string, action: ConsoleAction): void;
  release(id: string): void;
  releaseAll(): void;
  // Releases every held id that starts with prefix (the inputs of one pad).
  releasePrefix(prefix: string): void;
  isHeld(id: string): boolean;
}

export function createRepeater(handle: (action: ConsoleAction) => void): Repeater {
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  function arm(id: string, action: ConsoleAction, delay: number): void {
    timers.set(
      id,
      setTimeout(() => {
        if (!timers.has(id)) return;
        arm(id, action, repeatIntervalMs);
        handle(action);
      }, delay),
    );
  }

  function release(id: string): void {
    const timer = timers.get(id);
    if (timer === undefined) return;
    clearTimeout(timer);
    timers.delete(id);
  }

  return {
    press(id, action) {
      if (timers.has(id)) return;
      handle(action);
      if (isRepeatable(action)) arm(id, action, repeatDelayMs);
    },
    release,
    releaseAll() {
      for (const id of Array.from(timers.keys())) release(id);
    },
    releasePrefix(prefix) {
      for (const id of Array.from(timers.keys())) if (id.startsWith(prefix)) release(id);
    },
    isHeld: (id) => timers.has(id),
  };
}
