import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { startFakeWebApi, type FakeRoute, type FakeWebApi } from '../../../e2e/fake-web-api.mjs';
import { createApiClient } from './client';
import { setApiBaseUrl } from './headers';
import {
  deviceIdStorageKey,
  getApiKey,
  legacyKeyStorageKey,
  loadApiKeyWithMigration,
  setApiKey,
} from './credentials';
import { ApiRequestError, apiRequest } from './request';
import { setI18nLocale } from '../i18n';
import { resetAppConfigForTests } from '../app-state/app-config';
import { createFakeStoreShim } from '../test/fake-store-shim';

let server: FakeWebApi | undefined;

async function serve(routes: Record<string, FakeRoute>) {
  server = await startFakeWebApi(routes);
  return { api: createApiClient({ baseUrl: server.url }), server };
}

beforeEach(() => {
  resetAppConfigForTests();
  setActivePinia(createPinia());
  localStorage.clear();
  setApiKey(null);
  setI18nLocale('fr');
});

afterEach(async () => {
  await server?.close();
  server = undefined;
});

describe('request headers', () => {
  const cases: {
    name: string;
    key: string | null;
    device: string | null;
    locale: 'fr' | 'en';
    expected: Record<string, string | undefined>;
  }[] = [
    {
      name: 'anonymous, before registration, in French',
      key: null,
      device: null,
      locale: 'fr',
      expected: {
        accept: 'application/json',
        authorization: undefined,
        'x-device-id': undefined,
        'x-app-locale': 'fr',
      },
    },
    {
      name: 'with a key and a device, in English',
      key: 'k1',
      device: 'my-pc',
      locale: 'en',
      expected: {
        accept: 'application/json',
        authorization: 'Bearer k1',
        'x-device-id': 'my-pc',
        'x-app-locale': 'en',
      },
    },
  ];
  for (const c of cases) {
    it(`sends the headers ${c.name}, typed and plain`, async () => {
      const { api, server: fake } = await serve({
        'GET /api/v1/me': { body: { data: { id: 1 } } },
        'GET /api/v1/seasons': { body: { data: [] } },
      });
      setApiBaseUrl(fake.url);
      setApiKey(c.key);
      if (c.device !== null) localStorage.setItem(deviceIdStorageKey, c.device);
      setI18nLocale(c.locale);
      await api.call('v1.account.me');
      await apiRequest('/api/v1/seasons');
      for (const request of fake.requests) {
        for (const [name, value] of Object.entries(c.expected))
          expect(request.headers[name], name).toBe(value);
      }
    });
  }

  it('uses a key set after the client was made', async () => {
    const { api, server: fake } = await serve({ 'GET /api/v1/me': { body: {} } });
    await api.call('v1.account.me');
    setApiKey('later');
    await api.call('v1.account.me');
    expect(fake.requests.map((r) => r.headers['authorization'])).toEqual([
      undefined,
      'Bearer later',
    ]);
  });

  it('percent-encodes route parameters', async () => {
    const { api, server: fake } = await serve({});
    await api.call('v1.players.show', { params: { ref: 'a b/c' } }).catch(() => undefined);
    expect(fake.requests[0]?.path).toBe('/api/v1/players/a%20b%2Fc');
  });
});

describe('retry policy of the typed client', () => {
  it('sends a failing GET again after 300 ms and then 600 ms', async () => {
    const { api, server: fake } = await serve({
      'GET /api/v1/games/recent': [{ status: 503 }, { status: 500 }, { body: { data: [1] } }],
    });
    expect(await api.call('v1.games.recent')).toEqual({ data: [1] });
    const times = fake.requests.map((r) => r.at);
    expect(times).toHaveLength(3);
    expect((times[1] ?? 0) - (times[0] ?? 0)).toBeGreaterThanOrEqual(250);
    expect((times[2] ?? 0) - (times[1] ?? 0)).toBeGreaterThanOrEqual(550);
  });

  const once: {
    name: string;
    route: string;
    call: (api: ReturnType<typeof createApiClient>) => Promise<unknown>;
    answer: FakeRoute;
  }[] = [
    {
      name: 'a POST answered 500',
      route: 'POST /api/v1/device/claim-api-key',
      call: (a) => a.call('v1.device.claim-api-key', { body: {} }),
      answer: { status: 500 },
    },
    {
      name: 'a PATCH answered 503',
      route: 'PATCH /api/v1/me',
      call: (a) => a.call('v1.account.update_profile', { body: {} }),
      answer: { status: 503 },
    },
    {
      name: 'a GET answered 413 without Retry-After',
      route: 'GET /api/v1/news/latest',
      call: (a) => a.call('v1.news.latest'),
      answer: { status: 413 },
    },
    {
      name: 'a GET answered 404',
      route: 'GET /api/v1/news/latest',
      call: (a) => a.call('v1.news.latest'),
      answer: { status: 404 },
    },
  ];
  for (const c of once) {
    it(`sends ${c.name} only once`, async () => {
      const { api, server: fake } = await serve({ [c.route]: c.answer });
      await expect(c.call(api)).rejects.toThrow();
      expect(fake.requests).toHaveLength(1);
    });
  }

  it('waits as long as Retry-After says for a 429', async () => {
    const { api, server: fake } = await serve({
      'GET /api/v1/news/latest': [
        { status: 429, headers: { 'Retry-After': '1' } },
        { body: { data: [] } },
      ],
    });
    await api.call('v1.news.latest');
    expect((fake.requests[1]?.at ?? 0) - (fake.requests[0]?.at ?? 0)).toBeGreaterThanOrEqual(950);
  });
});

describe('plain request', () => {
  const cases: { name: string; answer: FakeRoute; message: string; status: number }[] = [
    {
      name: 'a 500 with an error message',
      answer: { status: 500, body: { error: { message: 'x' } } },
      message: 'x',
      status: 500,
    },
    {
      name: 'a 404 whose body is not JSON',
      answer: { status: 404, raw: '<html>nope</html>' },
      message: 'Request failed (404)',
      status: 404,
    },
    {
      name: 'a 422 with an empty message',
      answer: { status: 422, body: { error: { message: '' } } },
      message: 'Request failed (422)',
      status: 422,
    },
  ];
  for (const c of cases) {
    it(`fails on ${c.name}`, async () => {
      const { server: fake } = await serve({ 'GET /api/v1/advent/current': c.answer });
      setApiBaseUrl(fake.url);
      const error = await apiRequest('/api/v1/advent/current').catch((e: unknown) => e);
      expect(error).toBeInstanceOf(ApiRequestError);
      expect((error as ApiRequestError).message).toBe(c.message);
      expect((error as ApiRequestError).status).toBe(c.status);
    });
  }

  it('resolves with data, or null without it, and lets the caller override headers', async () => {
    const { server: fake } = await serve({
      'GET /api/v1/seasons/current': [{ body: { data: { id: 's' } } }, { body: {} }],
    });
    setApiBaseUrl(fake.url);
    expect(
      await apiRequest('/api/v1/seasons/current', { headers: { 'X-App-Locale': 'de' } }),
    ).toEqual({ id: 's' });
    expect(await apiRequest('/api/v1/seasons/current')).toBeNull();
    expect(fake.requests[0]?.headers['x-app-locale']).toBe('de');
  });
});

describe('API key migration', () => {
  const cases: {
    name: string;
    legacy: string | null;
    stored: unknown;
    key: string | null;
    storedAfter: unknown;
  }[] = [
    {
      name: 'a stored value that is not a text',
      legacy: null,
      stored: 42,
      key: null,
      storedAfter: 42,
    },
    {
      name: 'the legacy key and a stored value that is not a text',
      legacy: 'old',
      stored: { k: 1 },
      key: 'old',
      storedAfter: 'old',
    },
    { name: 'no legacy key', legacy: null, stored: 'k', key: 'k', storedAfter: 'k' },
    { name: 'only the legacy key', legacy: 'old', stored: null, key: 'old', storedAfter: 'old' },
    { name: 'both keys', legacy: 'old', stored: 'new', key: 'new', storedAfter: 'new' },
    {
      name: 'the legacy key and an empty stored key',
      legacy: 'old',
      stored: '',
      key: 'old',
      storedAfter: 'old',
    },
  ];
  for (const c of cases) {
    it(`loads the key with ${c.name}`, async () => {
      const shim = createFakeStoreShim({ apiKey: c.stored });
      vi.stubGlobal('__TAVRIX__', shim);
      if (c.legacy !== null) localStorage.setItem(legacyKeyStorageKey, c.legacy);
      await loadApiKeyWithMigration();
      expect(getApiKey()).toBe(c.key);
      expect(shim.entries['apiKey']).toBe(c.storedAfter);
      expect(localStorage.getItem(legacyKeyStorageKey)).toBeNull();
    });
  }
});
