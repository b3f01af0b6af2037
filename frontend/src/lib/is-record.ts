// A plain object whose keys can be read, as stored and parsed data is checked before use.
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
