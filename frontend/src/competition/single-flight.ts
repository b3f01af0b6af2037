// One request per key at a time: a caller asking meanwhile gets the running one.
export function createSingleFlight() {
  const running = new Map<string, Promise<void>>();
  return {
    run(key: string, work: () => Promise<void>): Promise<void> {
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
