import { describe, expect, it } from 'vitest';
import { createSingleFlight } from './single-flight';

function held<T>() {
  let resolve: (value: T) => void = () => undefined;
  let reject: (error: Error) => void = () => undefined;
  const promise = new Promise<T>((done, fail) => {
    resolve = done;
    reject = fail;
  });
  return { promise, settle: () => ({ resolve, reject }) };
}

describe('one request per key', () => {
  it('hands a caller meanwhile the running request, and another key its own', async () => {
    const flight = createSingleFlight<string>();
    const first = held<string>();
    let started = 0;
    const work = () => {
      started += 1;
      return first.promise;
    };
    const a = flight.run('a', work);
    const again = flight.run('a', work);
    const other = flight.run('b', () => Promise.resolve('b'));
    expect(again).toBe(a);
    expect([started, flight.has('a'), flight.has('b')]).toEqual([1, true, true]);
    first.settle().resolve('a');
    expect(await Promise.all([a, again, other])).toEqual(['a', 'a', 'b']);
    expect([flight.has('a'), flight.has('b')]).toEqual([false, false]);
  });

  it.each(['resolves', 'rejects'] as const)(
    'frees the key once the request %s, so the next call starts anew',
    async (outcome) => {
      const flight = createSingleFlight();
      const first = held<undefined>();
      const running = flight.run('k', () => first.promise);
      if (outcome === 'resolves') first.settle().resolve(undefined);
      else first.settle().reject(new Error('down'));
      await running.catch(() => undefined);
      expect(flight.has('k')).toBe(false);
      let again = false;
      await flight.run('k', () => {
        again = true;
        return Promise.resolve();
      });
      expect(again).toBe(true);
    },
  );
});
