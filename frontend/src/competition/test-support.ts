// A scripted web API for the competition tests: answers per path, a count per path, and
// answers held until the test lets them go.
import { vi } from 'vitest';

type Answer = { status?: number; data?: unknown } | (() => Promise<never>);

export interface ScriptedApi {
  answers: Map<string, Answer>;
  count(path: string): number;
  hold(path: string): () => void;
}

export function scriptApi(): ScriptedApi {
  const answers = new Map<string, Answer>();
  const counts = new Map<string, number>();
  const held = new Map<string, Promise<void>>();
  vi.stubGlobal('fetch', async (input: string | URL | Request) => {
    // The typed client hands over a Request.
    const path = new URL(input instanceof Request ? input.url : String(input)).pathname;
    counts.set(path, (counts.get(path) ?? 0) + 1);
    await held.get(path);
    const answer = answers.get(path);
    if (answer === undefined) {
      return new Response(JSON.stringify({ error: { message: `no route ${path}` } }), {
        status: 404,
      });
    }
    if (typeof answer === 'function') return answer();
    const status = answer.status ?? 200;
    const body = status < 300 ? { data: answer.data } : { error: { message: 'boom' } };
    return new Response(JSON.stringify(body), { status });
  });
  return {
    answers,
    count: (path) => counts.get(path) ?? 0,
    hold(path) {
      let release: () => void = () => undefined;
      held.set(
        path,
        new Promise<void>((resolve) => {
          release = resolve;
        }),
      );
      return () => {
        held.delete(path);
        release();
      };
    },
  };
}
