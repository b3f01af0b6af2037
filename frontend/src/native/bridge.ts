// The one seam to the native shell: a typed layer over the shim the program injects
// as window.__TAVRIX__ before any page script runs.

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}

export type Unlisten = () => void;

export type InvokeArgs = Record<string, unknown>;

interface ShimChannel {
  readonly id: number;
  close(): void;
  toJSON(): string;
}

interface StartStore {
  readonly path: string;
  readonly entries: Record<string, unknown>;
}

export interface TavrixShim {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  Channel: new (onmessage: (value: unknown) => void) => ShimChannel;
  listen(event: string, callback: (message: BridgeEvent<unknown>) => void): Promise<Unlisten>;
  once(event: string, callback: (message: BridgeEvent<unknown>) => void): Promise<Unlisten>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
  readonly label: string;
  // "software" when the view draws without a GPU; left out, it draws with one.
  readonly rendering?: 'gpu' | 'software';
  // A store file's entries as they were when this document started; null or left out: none.
  readonly startStore?: StartStore | null;
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __TAVRIX__?: TavrixShim;
  }
}

export class BridgeUnavailableError extends Error {
  constructor() {
    super(
      'Tavrix bridge unavailable: window.__TAVRIX__ is missing, so this page is not running inside the Tavrix program',
    );
    this.name = 'BridgeUnavailableError';
  }
}

export function hasBridge(): boolean {
  return typeof window !== 'undefined' && window.__TAVRIX__ !== undefined;
}

function shim(): TavrixShim {
  const api = typeof window === 'undefined' ? undefined : window.__TAVRIX__;
  if (api === undefined) throw new BridgeUnavailableError();
  return api;
}

// Rejects with the native side's error text, a plain string, exactly as it came.
export async function invoke<T>(cmd: string, args?: InvokeArgs): Promise<T> {
  return (await shim().invoke(cmd, args)) as T;
}

export async function listen<T>(
  event: string,
  handler: (message: BridgeEvent<T>) => void,
): Promise<Unlisten> {
  return shim().listen(event, handler as (message: BridgeEvent<unknown>) => void);
}

export async function once<T>(
  event: string,
  handler: (message: BridgeEvent<T>) => void,
): Promise<Unlisten> {
  return shim().once(event, handler as (message: BridgeEvent<unknown>) => void);
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await shim().emit(event, payload);
}

export function currentLabel(): string {
  return shim().label;
}

// Without a GPU every frame of motion is drawn by the CPU: decorative loops then stay still.
export function drawsWithoutGpu(): boolean {
  return hasBridge() && window.__TAVRIX__?.rendering === 'software';
}

// The entries of the store file the shell handed this document at its start, if that file.
export function startStoreEntries(path: string): Record<string, unknown> | undefined {
  const start = hasBridge() ? window.__TAVRIX__?.startStore : undefined;
  return start?.path === path ? start.entries : undefined;
}

export function convertFileSrc(path: string): string {
  return shim().convertFileSrc(path);
}

// A stream of values a command sends before its answer; pass it inside the args.
export class Channel<T> {
  readonly #inner: ShimChannel;

  constructor(onmessage: (value: T) => void) {
    const ShimChannelClass = shim().Channel;
    this.#inner = new ShimChannelClass(onmessage as (value: unknown) => void);
  }

  get id(): number {
    return this.#inner.id;
  }

  close(): void {
    this.#inner.close();
  }

  toJSON(): string {
    return this.#inner.toJSON();
  }
}
