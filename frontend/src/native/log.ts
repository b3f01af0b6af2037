import { formatLogArgs } from '../lib/log-format';
import { invoke } from './bridge';

export const LogLevel = {
  Trace: 1,
  Debug: 2,
  Info: 3,
  Warn: 4,
  Error: 5,
} as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

// The line lands under target in the program's log; without one the shell files it
// under "webview".
export async function log(level: LogLevel, message: string, target?: string): Promise<void> {
  await invoke<null>(
    'plugin:log|log',
    target === undefined ? { level, message } : { level, message, target },
  );
}

// Logging must never break the caller, and a failed forward has nowhere better to go.
function forward(level: LogLevel, args: readonly unknown[]): void {
  log(level, formatLogArgs(args)).catch(() => undefined);
}

export function trace(...args: unknown[]): void {
  forward(LogLevel.Trace, args);
}
export function debug(...args: unknown[]): void {
  forward(LogLevel.Debug, args);
}
export function info(...args: unknown[]): void {
  forward(LogLevel.Info, args);
}
export function warn(...args: unknown[]): void {
  forward(LogLevel.Warn, args);
}
export function error(...args: unknown[]): void {
  forward(LogLevel.Error, args);
}

type ConsoleMethod = 'trace' | 'debug' | 'log' | 'info' | 'warn' | 'error';

const consoleLevels: Record<ConsoleMethod, LogLevel> = {
  trace: LogLevel.Trace,
  debug: LogLevel.Debug,
  log: LogLevel.Info,
  info: LogLevel.Info,
  warn: LogLevel.Warn,
  error: LogLevel.Error,
};

// Copies every console line into the program's log while keeping the console output.
// Returns a function that puts the original methods back.
// The console methods as they were before attachConsole, for lines already sent.
const unforwarded = new Map<ConsoleMethod, Console[ConsoleMethod]>();

// Writes to the page console only, even while the console is forwarded to the log.
export function consoleOnly(method: ConsoleMethod, ...args: unknown[]): void {
  const original = unforwarded.get(method);
  if (original) original.apply(console, args);
  else console[method](...args);
}

export function attachConsole(target: Console = console): () => void {
  const originals = new Map<ConsoleMethod, Console[ConsoleMethod]>();
  for (const method of Object.keys(consoleLevels) as ConsoleMethod[]) {
    // Kept unbound so that detaching restores the very same function; called with apply.
    // eslint-disable-next-line @typescript-eslint/unbound-method
    const original = target[method];
    originals.set(method, original);
    if (target === console) unforwarded.set(method, original);
    target[method] = (...args: unknown[]): void => {
      original.apply(target, args);
      forward(consoleLevels[method], args);
    };
  }
  return () => {
    for (const [method, original] of originals) target[method] = original;
    if (target === console) unforwarded.clear();
  };
}
