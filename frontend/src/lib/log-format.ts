// Turns console-style arguments into the one line the program's log stores.

function formatOne(value: unknown): string {
  if (typeof value === 'string') return value;
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    const stack = value.stack ?? '';
    // V8 starts the stack with the message; JavaScriptCore gives only the frames.
    if (stack === '') return head;
    return stack.includes(value.message) ? stack : `${head}\n${stack}`;
  }
  if (value === undefined) return 'undefined';
  if (typeof value === 'function') return `[function ${value.name || 'anonymous'}]`;
  if (typeof value === 'bigint' || typeof value === 'symbol') return value.toString();
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  if (value === null) return 'null';
  try {
    return JSON.stringify(value);
  } catch {
    // Cycles and other unserialisable values still leave a trace.
    return Object.prototype.toString.call(value);
  }
}

export function formatLogArgs(args: readonly unknown[]): string {
  return args.map(formatOne).join(' ');
}
