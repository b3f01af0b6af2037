// One request per key at a time: a caller asking meanwhile gets the running one, and the key
// is free again once it settled.
export function createSingleFlight<T = void>() {
  const running = new Map<string, Promise<T>>();
  return {
    run(key: string, work: () => Promise<T>): Promise<T> {
      const known = running.get(key);
      if (known !== undefined) return known;
      const started = work().finally(() => running.delete(key));
      running.set(key, started);
      return started;
    },
    has: (key: string) => running.has(key),
    clear: () => {
      running.clear();
    },
  };
}
