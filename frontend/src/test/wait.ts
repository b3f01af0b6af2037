// Waits in tests are bounded by time, so that a loaded machine only makes them slower.

const pause = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Resolves true as soon as done() holds, false once timeoutMs have passed without it.
export async function waitUntil(
  done: () => boolean,
  { timeoutMs = 10_000, stepMs = 5 }: { timeoutMs?: number; stepMs?: number } = {},
): Promise<boolean> {
  // The monotonic clock: a test that fakes the date keeps its bound.
  const deadline = performance.now() + timeoutMs;
  while (!done()) {
    if (performance.now() >= deadline) return false;
    await pause(stepMs);
  }
  return true;
}

// vi.waitFor's own bound is one second, which a first navigation on a loaded machine can pass.
export const slowMachine = { timeout: 10_000 } as const;
