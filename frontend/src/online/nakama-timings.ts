// Waits and limits of the game-server connection; tests shorten them.
export const nakamaTimings = {
  generalBaseMs: 1000,
  generalMaxMs: 30_000,
  generalAttempts: 10,
  matchBaseMs: 1000,
  matchAttempts: 5,
  friendRefreshDebounceMs: 400,
  // null keeps the client's own heartbeat (a ping every 10 s, 10 s for the pong).
  heartbeatMs: null as number | null,
  // The client's time limit of one HTTP call.
  httpTimeoutMs: 7000,
  // A session expiring within this margin is refreshed before a socket connects.
  sessionRefreshMarginSec: 300,
};

const defaultTimings = { ...nakamaTimings };

export function configureNakamaTimings(part: Partial<typeof nakamaTimings>): void {
  Object.assign(nakamaTimings, part);
}

export function resetNakamaTimings(): void {
  Object.assign(nakamaTimings, defaultTimings);
}
