import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { effectScope } from 'vue';
import {
  startFakeService,
  startFakeWebApi,
  type FakeService,
  type FakeWebApi,
} from '../../../e2e/fake-web-api.mjs';
import { api } from '../api/client';
import { getApiKey, setApiKey } from '../api/credentials';
import { setApiBaseUrl } from '../api/headers';
import { setI18nLocale } from '../i18n';
import { createDeepLinkDispatcher, type DeepLinkDispatcher } from '../lib/deep-links';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { waitUntil } from '../test/wait';
import { registrationPageUrl, useDeviceRegistration } from './device-registration';

let server: FakeService | FakeWebApi | undefined;
let shim: FakeStoreShim;
let links: DeepLinkDispatcher;

function start(onRegistered = vi.fn()) {
  const scope = effectScope();
  const registration = scope.run(() =>
    useDeviceRegistration('cabinet-pc', onRegistered, { links }),
  );
  if (!registration) throw new Error('no registration');
  current = registration;
  return { registration, onRegistered, scope };
}

const statusRequests = () =>
  (server?.requests ?? []).filter((r) => r.path.startsWith('/api/v1/device/registration-status/'));

let current: ReturnType<typeof start>['registration'] | undefined;

// Runs the poller's next tick and waits until it is over.
async function nextTick(expectedRequests: number) {
  await vi.advanceTimersByTimeAsync(1000);
  expect(await waitUntil(() => statusRequests().length >= expectedRequests)).toBe(true);
  expect(await waitUntil(() => current?.isChecking.value === false)).toBe(true);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
  resetAppConfigForTests();
  setActivePinia(createPinia());
  localStorage.clear();
  setApiKey(null);
  shim = createFakeStoreShim();
  vi.stubGlobal('__TAVRIX__', shim);
  links = createDeepLinkDispatcher({
    isReady: () => false,
    setActiveMenu: () => undefined,
    navigate: () => Promise.resolve(),
  });
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(async () => {
  vi.useRealTimers();
  await server?.close();
  server = undefined;
});

async function service() {
  const fake = await startFakeService();
  server = fake;
  setApiBaseUrl(fake.url);
  return fake;
}

describe('device registration', () => {
  it('asks for a token with the device name, opens the page and polls once a second', async () => {
    const fake = await service();
    const { registration, onRegistered } = start();
    expect(registration.isButtonDisabled.value).toBe(true);
    await registration.requestRegistrationToken();
    const token = registration.deviceToken.value;
    expect(token).toBe(fake.lastDeviceToken());
    expect(JSON.parse(fake.requests[0]?.body ?? '')).toEqual({ deviceName: 'cabinet-pc' });
    expect(fake.requests[0]?.headers['x-device-id']).toBeUndefined();
    expect(registration.isButtonDisabled.value).toBe(false);

    // Nothing is polled before the user connects.
    await vi.advanceTimersByTimeAsync(3000);
    expect(statusRequests()).toHaveLength(0);

    await registration.connect();
    const opened = shim.calls.filter((c) => c.cmd === 'plugin:opener|open_url');
    expect(opened.map((c) => c.args?.['url'])).toEqual([
      registrationPageUrl(token ?? '', fake.url),
    ]);
    expect(registration.poller.isActive).toBe(true);
    expect(registration.isButtonDisabled.value).toBe(true);

    await nextTick(1);
    await nextTick(2);
    expect(onRegistered).not.toHaveBeenCalled();

    fake.registerDevice(token ?? '');
    await nextTick(3);
    expect(await waitUntil(() => onRegistered.mock.calls.length === 1)).toBe(true);
    const apiKey = Array.from(fake.state.apiKeys.keys())[0];
    expect(shim.entries['apiKey']).toBe(apiKey);
    expect(shim.saves).toBeGreaterThan(0);
    expect(getApiKey()).toBe(apiKey);
    expect(localStorage.getItem('device_id')).toBe('cabinet-pc');
    expect(registration.poller.isActive).toBe(false);
    expect(useAppState().userProfile).toMatchObject({ id: 7 });
    const me = fake.requests.find((r) => r.path === '/api/v1/me');
    expect(me?.headers['authorization']).toBe(`Bearer ${apiKey ?? ''}`);
    expect(me?.headers['x-device-id']).toBe('cabinet-pc');

    await vi.advanceTimersByTimeAsync(5000);
    expect(statusRequests()).toHaveLength(3);
  });

  it('never runs two ticks at once', async () => {
    await service();
    const { registration } = start();
    await registration.requestRegistrationToken();
    const real = api.call.bind(api);
    const calls = vi
      .spyOn(api, 'call')
      .mockImplementation((name, request) =>
        name === 'v1.device.registration-status'
          ? new Promise(() => undefined)
          : real(name, request),
      );
    await registration.connect();
    await vi.advanceTimersByTimeAsync(5000);
    expect(
      calls.mock.calls.filter(([name]) => name === 'v1.device.registration-status'),
    ).toHaveLength(1);
  });

  it('keeps polling when the claim gives no key', async () => {
    const fake = await startFakeWebApi({
      'POST /api/v1/device/registration-token': { body: { data: { deviceToken: 'tok-12345678' } } },
      'GET /api/v1/device/registration-status/tok-12345678': {
        body: { data: { status: 'registered', claimToken: 'c1' } },
      },
      'POST /api/v1/device/claim-api-key': { body: { data: {} } },
    });
    server = fake;
    setApiBaseUrl(fake.url);
    const { registration, onRegistered } = start();
    await registration.requestRegistrationToken();
    await registration.connect();
    const claims = () => fake.requests.filter((r) => r.path.endsWith('claim-api-key')).length;
    await nextTick(1);
    expect(await waitUntil(() => claims() === 1)).toBe(true);
    await nextTick(2);
    expect(await waitUntil(() => claims() === 2)).toBe(true);
    expect(registration.poller.isActive).toBe(true);
    expect(onRegistered).not.toHaveBeenCalled();
    expect(shim.entries['apiKey']).toBeUndefined();
  });

  it('keeps the key and offers the button again when the account cannot be read', async () => {
    const fake = await service();
    fake.setProfile(null);
    const { registration, onRegistered } = start();
    await registration.requestRegistrationToken();
    await registration.connect();
    fake.registerDevice(registration.deviceToken.value ?? '');
    await nextTick(1);
    expect(await waitUntil(() => !registration.poller.isActive)).toBe(true);
    expect(await waitUntil(() => fake.requests.some((r) => r.path === '/api/v1/me'))).toBe(true);
    expect(typeof shim.entries['apiKey']).toBe('string');
    expect(registration.isButtonDisabled.value).toBe(false);
    expect(onRegistered).not.toHaveBeenCalled();
  });

  it('checks at once on a device-registered link with its own token, and only then', async () => {
    const fake = await service();
    const { registration, onRegistered, scope } = start();
    await registration.requestRegistrationToken();
    const token = registration.deviceToken.value ?? '';
    fake.registerDevice(token);

    // Before connect the poller is paused: the link is ignored.
    links.dispatch(`tavrix://device/registered?token=${token}`);
    await registration.connect();
    links.dispatch('tavrix://device/registered?token=someone-elses-token');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(statusRequests()).toHaveLength(0);

    links.dispatch(`tavrix://device/registered?token=${token}`);
    expect(await waitUntil(() => onRegistered.mock.calls.length === 1)).toBe(true);
    expect(statusRequests()).toHaveLength(1);

    // The view's end removes the listener and stops polling.
    scope.stop();
    links.dispatch(`tavrix://device/registered?token=${token}`);
    await vi.advanceTimersByTimeAsync(3000);
    expect(statusRequests()).toHaveLength(1);
  });

  it.each([
    ['fr', '/fr/account/device/register?token='],
    ['en', '/en/account/device/register?token='],
  ] as const)('opens the site page in the page language (%s)', async (locale, path) => {
    const fake = await service();
    setI18nLocale(locale);
    try {
      const { registration } = start();
      await registration.requestRegistrationToken();
      await registration.connect();
      const opened = shim.calls.find((c) => c.cmd === 'plugin:opener|open_url');
      expect(opened?.args?.['url']).toBe(`${fake.url}${path}${fake.lastDeviceToken() ?? ''}`);
    } finally {
      setI18nLocale('fr');
    }
  });

  it('shows the address from the start of the wait, before the opener answers', async () => {
    const fake = await service();
    let answer: (value: null) => void = () => undefined;
    shim = createFakeStoreShim({}, (cmd) =>
      cmd === 'plugin:opener|open_url'
        ? new Promise((resolve) => {
            answer = resolve;
          })
        : Promise.resolve(null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    const { registration } = start();
    await registration.requestRegistrationToken();
    const token = registration.deviceToken.value ?? '';
    const connecting = registration.connect();
    expect(await waitUntil(() => shim.calls.some((c) => c.cmd === 'plugin:opener|open_url'))).toBe(
      true,
    );
    expect(registration.waitAddress.value).toBe(registrationPageUrl(token, fake.url));
    expect(registration.unopenedAddress.value).toBeNull();
    // Counted as started: the address stays, since the opener may still fail.
    answer(null);
    await connecting;
    expect(registration.waitAddress.value).toBe(registrationPageUrl(token, fake.url));
  });

  it('shows the address and keeps waiting when the browser cannot be started', async () => {
    const fake = await service();
    let opens = 0;
    shim = createFakeStoreShim({}, (cmd) => {
      if (cmd !== 'plugin:opener|open_url') return Promise.resolve(null);
      opens += 1;
      return opens === 1
        ? Promise.reject(new Error('cannot start xdg-open: No such file or directory'))
        : Promise.resolve(null);
    });
    vi.stubGlobal('__TAVRIX__', shim);
    const { registration, onRegistered } = start();
    await registration.requestRegistrationToken();
    const token = registration.deviceToken.value ?? '';

    await registration.connect();
    expect(registration.unopenedAddress.value).toBe(registrationPageUrl(token, fake.url));
    expect(registration.poller.isActive).toBe(true);

    // Opening again once the browser works clears the address.
    await registration.reopenBrowser();
    expect(registration.unopenedAddress.value).toBeNull();

    fake.registerDevice(token);
    await nextTick(1);
    expect(await waitUntil(() => onRegistered.mock.calls.length === 1)).toBe(true);
  });
});
