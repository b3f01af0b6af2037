// A fake shim whose store operations keep entries in memory the way the shell's store
// plug-in does (defaults overlaid by stored entries), for tests of the settings code.
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import type { InvokeArgs } from '../native/bridge';

export interface FakeStoreShim extends FakeShim {
  // What the file holds, as if read back from disk.
  readonly entries: Record<string, unknown>;
  saves: number;
}

export function createFakeStoreShim(
  stored: Record<string, unknown> = {},
  other: (cmd: string, args: InvokeArgs | undefined) => Promise<unknown> = () =>
    Promise.resolve(null),
): FakeStoreShim {
  const entries: Record<string, unknown> = {};
  let defaults: Record<string, unknown> = {};
  const state = { saves: 0 };
  const handler = (cmd: string, args: InvokeArgs | undefined): Promise<unknown> => {
    const a = args ?? {};
    const key = String(a['key']);
    switch (cmd) {
      case 'plugin:store|load': {
        const options = a['options'] as { defaults?: Record<string, unknown> };
        defaults = structuredClone(options.defaults ?? {});
        Object.assign(entries, structuredClone(defaults), structuredClone(stored));
        return Promise.resolve(1);
      }
      case 'plugin:store|get':
        return Promise.resolve(key in entries ? [entries[key], true] : [null, false]);
      case 'plugin:store|set':
        entries[key] = structuredClone(a['value']);
        return Promise.resolve(null);
      case 'plugin:store|save':
        state.saves += 1;
        return Promise.resolve(null);
      case 'plugin:store|reset':
        for (const name of Object.keys(entries)) Reflect.deleteProperty(entries, name);
        Object.assign(entries, structuredClone(defaults));
        return Promise.resolve(null);
      default:
        return other(cmd, args);
    }
  };
  const shim = createFakeShim(handler);
  Object.defineProperty(shim, 'saves', {
    get: () => state.saves,
    set: (value: number) => {
      state.saves = value;
    },
  });
  return Object.assign(shim, { entries }) as FakeStoreShim;
}
