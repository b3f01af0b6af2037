// Requests outside the typed routes: no time-out, no retry, the payload under `data`.
import { apiBaseUrl, apiHeaders } from './headers';

export class ApiRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly body: unknown,
  ) {
    super(message);
    this.name = 'ApiRequestError';
  }
}

function headerRecord(headers: HeadersInit | undefined): Record<string, string> {
  return Object.fromEntries(new Headers(headers).entries());
}

export async function apiRequest<T = unknown>(
  path: string,
  init: RequestInit = {},
): Promise<T | null> {
  // Header names are case-blind; the caller's own ones win.
  const headers = new Headers(apiHeaders());
  for (const [name, value] of Object.entries(headerRecord(init.headers))) headers.set(name, value);
  const response = await fetch(apiBaseUrl() + path, { ...init, headers });
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) {
    const error = (body as { error?: { message?: unknown } } | null)?.error?.message;
    const message =
      typeof error === 'string' && error !== ''
        ? error
        : `Request failed (${String(response.status)})`;
    throw new ApiRequestError(message, response.status, body);
  }
  const data = (body as { data?: unknown } | null)?.data;
  return data === undefined ? null : (data as T);
}
