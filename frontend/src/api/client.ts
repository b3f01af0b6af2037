// The typed client over the route table. ky's own defaults are the policy we want:
// 10 s time-out; GET, PUT, HEAD, DELETE, OPTIONS and TRACE retried twice (300 ms, then
// 600 ms, or Retry-After for 413, 429 and 503) on network failures and 408, 413, 429,
// 500, 502, 503 and 504; no retry of a time-out, a POST or a PATCH. Do not override them.
import ky, { type KyInstance } from 'ky';
import { apiRoutes, buildPath, type ApiRouteName } from './routes';
import { apiBaseUrl, apiHeaders } from './headers';

interface ApiRequest {
  params?: Record<string, string | number>;
  query?: Record<string, string | number | boolean>;
  body?: unknown;
}

interface ApiClientOptions {
  baseUrl?: string;
  fetch?: typeof fetch;
}

export function createApiClient(options: ApiClientOptions = {}) {
  const http: KyInstance = ky.create({
    timeout: 10_000,
    ...(options.fetch ? { fetch: options.fetch } : {}),
    hooks: {
      beforeRequest: [
        (request) => {
          for (const [name, value] of Object.entries(apiHeaders()))
            request.headers.set(name, value);
        },
      ],
    },
  });
  const base = (): string => options.baseUrl ?? apiBaseUrl();

  async function call<T = unknown>(name: ApiRouteName, request: ApiRequest = {}): Promise<T> {
    const route = apiRoutes[name];
    const url = base() + buildPath(route.path, request.params);
    const searchParams = request.query
      ? Object.fromEntries(Object.entries(request.query).map(([k, v]) => [k, String(v)]))
      : undefined;
    const response = await http(url, {
      method: route.method,
      ...(searchParams ? { searchParams } : {}),
      ...(request.body !== undefined ? { json: request.body } : {}),
    });
    const text = await response.text();
    return (text === '' ? null : JSON.parse(text)) as T;
  }

  return {
    call,
    // Query options for the shared cache; the key names the route and the request.
    queryOptions<T = unknown>(name: ApiRouteName, request: ApiRequest = {}) {
      return {
        queryKey: [name, request] as const,
        queryFn: () => call<T>(name, request),
      };
    },
    mutationOptions<T = unknown>(name: ApiRouteName) {
      return {
        mutationKey: [name] as const,
        mutationFn: (request: ApiRequest) => call<T>(name, request),
      };
    },
    // Matches every cached answer of the route, for invalidation.
    pathKey(name: ApiRouteName) {
      return [name] as const;
    },
  };
}

export const api = createApiClient();
