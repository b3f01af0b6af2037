import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { startFakeWebApi, type FakeRoute, type FakeWebApi } from '../../../e2e/fake-web-api.mjs';
import { setApiBaseUrl } from '../api/headers';
import { maintenancePollMs, useMaintenanceMode } from './maintenance-mode';
import { waitUntil } from '../test/wait';

let server: FakeWebApi | undefined;

async function serve(route: FakeRoute) {
  server = await startFakeWebApi({ 'GET /api/v1/__maintenance': route });
  setApiBaseUrl(server.url);
  return server;
}

beforeEach(() => {
  setActivePinia(createPinia());
});

afterEach(async () => {
  vi.useRealTimers();
  await server?.close();
  server = undefined;
});

describe('maintenance watch', () => {
  it('shares one request between callers and reads the answer', async () => {
    const fake = await serve({ body: { data: { enabled: true, message: '  back at 5  ' } } });
    const store = useMaintenanceMode();
    const [a, b] = await Promise.all([store.checkMaintenance(), store.checkMaintenance()]);
    expect(a).toEqual(b);
    expect(fake.requests).toHaveLength(1);
    expect(store.isMaintenanceActive).toBe(true);
    expect(store.displayMessage).toBe('back at 5');
    expect(store.hasFetchedOnce).toBe(true);
  });

  it('counts only enabled exactly true, and shows the default text without a message', async () => {
    await serve({ body: { data: { enabled: 'yes' } } });
    const store = useMaintenanceMode();
    await store.checkMaintenance();
    expect(store.isMaintenanceActive).toBe(false);
    expect(store.displayMessage).toContain('maintenance');
  });

  it('rethrows a failure before the first success and keeps the state after one', async () => {
    await serve([
      { status: 404 },
      { body: { data: { enabled: true, message: 'm' } } },
      { status: 404 },
    ]);
    const store = useMaintenanceMode();
    await expect(store.checkMaintenance()).rejects.toThrow();
    await store.checkMaintenance();
    expect(await store.checkMaintenance()).toEqual({
      isMaintenanceActive: true,
      maintenanceMessage: 'm',
    });
  });

  it('polls every 30 s, first after one interval, until stopped', async () => {
    const fake = await serve({ body: { data: { enabled: false } } });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const store = useMaintenanceMode();
    // Waits until the server has seen `count` requests and the store has its answer, so the
    // next tick starts a request of its own instead of sharing the one still running.
    const requestsReach = async (count: number, timeoutMs = 10_000) => {
      await waitUntil(() => fake.requests.length >= count && !store.isChecking, { timeoutMs });
      return fake.requests.length;
    };
    store.startPolling();
    expect(fake.requests).toHaveLength(0);
    vi.advanceTimersByTime(maintenancePollMs);
    expect(await requestsReach(1)).toBe(1);
    vi.advanceTimersByTime(maintenancePollMs);
    expect(await requestsReach(2)).toBe(2);
    store.stopPolling();
    vi.advanceTimersByTime(3 * maintenancePollMs);
    expect(await requestsReach(3, 200)).toBe(2);
  });
});
