// The service wraps payloads in `data`; a bare answer is read the same way.
export function apiData<T>(answer: unknown): Partial<T> {
  if (typeof answer !== 'object' || answer === null) return {};
  const data = (answer as { data?: unknown }).data;
  const payload = data === undefined ? answer : data;
  return typeof payload === 'object' && payload !== null ? payload : {};
}
