// A stand-in for the program's shim, for Vitest only: it records every call and
// answers through the handler the test gives.
import type { BridgeEvent, InvokeArgs, TavrixShim, Unlisten } from './bridge';

interface FakeCall {
  cmd: string;
  args: InvokeArgs | undefined;
}

type FakeHandler = (cmd: string, args: InvokeArgs | undefined) => Promise<unknown>;

export interface FakeShim extends TavrixShim {
  readonly calls: FakeCall[];
  // Delivers an event the way the native side does, to every matching listener.
  deliver(event: string, payload: unknown): void;
}

export function createFakeShim(
  handler: FakeHandler = () => Promise.resolve(null),
  label = 'main',
): FakeShim {
  const calls: FakeCall[] = [];
  const listeners = new Set<{ event: string; callback: (m: BridgeEvent<unknown>) => void }>();
  let nextChannel = 1;

  const invoke = (cmd: string, args?: InvokeArgs): Promise<unknown> => {
    calls.push({ cmd, args });
    return handler(cmd, args);
  };

  const listen = (
    event: string,
    callback: (message: BridgeEvent<unknown>) => void,
  ): Promise<Unlisten> => {
    const entry = { event, callback };
    listeners.add(entry);
    return Promise.resolve(() => {
      listeners.delete(entry);
    });
  };

  class Channel {
    readonly id = nextChannel++;
    constructor(readonly onmessage: (value: unknown) => void) {}
    close(): void {
      // Nothing to release in the fake.
    }
    toJSON(): string {
      return `__CHANNEL__:${String(this.id)}`;
    }
  }

  return {
    calls,
    invoke,
    Channel,
    listen,
    once: async (event, callback) => {
      const unlisten = await listen(event, (message) => {
        unlisten();
        callback(message);
      });
      return unlisten;
    },
    emit: (event, payload) => invoke('plugin:event|emit', { event, payload: payload ?? null }),
    emitTo: (target, event, payload) =>
      invoke('plugin:event|emit_to', { target, event, payload: payload ?? null }),
    label,
    convertFileSrc: (path) => `tavrix-asset://localhost/${encodeURIComponent(path)}`,
    deliver(event, payload) {
      for (const entry of Array.from(listeners)) {
        if (entry.event === event) entry.callback({ event, payload });
      }
    },
  };
}
