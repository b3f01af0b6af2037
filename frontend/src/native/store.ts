// Key-value store files of the shell (app.json and the like).
import { invoke } from './bridge';

interface StoreOptions {
  defaults?: Record<string, unknown>;
  // true writes shortly after every change, a number sets the delay in ms.
  autoSave?: boolean | number;
}

export class StoreFile {
  constructor(readonly rid: number) {}

  // undefined when the key has no value at all (not even a default).
  async get<T>(key: string): Promise<T | undefined> {
    const [value, exists] = await invoke<[unknown, boolean]>('plugin:store|get', {
      rid: this.rid,
      key,
    });
    return exists ? (value as T) : undefined;
  }

  async set(key: string, value: unknown): Promise<void> {
    await invoke<null>('plugin:store|set', { rid: this.rid, key, value });
  }

  has(key: string): Promise<boolean> {
    return invoke<boolean>('plugin:store|has', { rid: this.rid, key });
  }

  delete(key: string): Promise<boolean> {
    return invoke<boolean>('plugin:store|delete', { rid: this.rid, key });
  }

  async reset(): Promise<void> {
    await invoke<null>('plugin:store|reset', { rid: this.rid });
  }

  async save(): Promise<void> {
    await invoke<null>('plugin:store|save', { rid: this.rid });
  }

  entries<T = unknown>(): Promise<[string, T][]> {
    return invoke<[string, T][]>('plugin:store|entries', { rid: this.rid });
  }
}

export async function loadStore(path: string, options: StoreOptions = {}): Promise<StoreFile> {
  const rid = await invoke<number>('plugin:store|load', {
    path,
    options: { defaults: options.defaults ?? {}, autoSave: options.autoSave ?? true },
  });
  return new StoreFile(rid);
}
