// Empties a reactive record in place, so that views holding it see the change.
export function clearRecord(record: Record<string, unknown>): void {
  for (const key of Object.keys(record)) Reflect.deleteProperty(record, key);
}
