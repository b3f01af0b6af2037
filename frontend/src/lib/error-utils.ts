// Any caught value as the one text the page shows or logs.
export function errorToText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (value instanceof Error) return value.message;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  try {
    const json = JSON.stringify(value) as string | undefined;
    if (json !== undefined) return json;
  } catch {
    // Cycles and BigInts fall through to the plain form.
  }
  // Functions, symbols and BigInts have a text form of their own.
  // A cycle still names its kind; functions, symbols and BigInts have texts of their own.
  if (typeof value === 'function' || typeof value === 'symbol' || typeof value === 'bigint') {
    return value.toString();
  }
  return Object.prototype.toString.call(value);
}
