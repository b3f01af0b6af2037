import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import { startFakeService, type FakeService } from '../../../e2e/fake-web-api.mjs';
import { setApiKey } from '../api/credentials';
import { setApiBaseUrl } from '../api/headers';
import { i18n, setI18nLocale } from '../i18n';
import { createAppRouter } from '../router';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim } from '../test/fake-store-shim';
import { waitUntil } from '../test/wait';
import LoginView from './LoginView.vue';

let service: FakeService;

async function mountLogin(host: string | null) {
  const shim = createFakeStoreShim({}, (cmd) =>
    Promise.resolve(cmd === 'plugin:os|hostname' ? host : null),
  );
  vi.stubGlobal('__TAVRIX__', shim);
  const pinia = createPinia();
  setActivePinia(pinia);
  useAppState().isBooted = true;
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push('/login');
  const wrapper = mount(LoginView, { global: { plugins: [pinia, i18n, router] } });
  await flushPromises();
  return { wrapper, router, shim };
}

beforeEach(async () => {
  resetAppConfigForTests();
  setApiKey(null);
  localStorage.clear();
  setI18nLocale('en');
  service = await startFakeService();
  setApiBaseUrl(service.url);
});

afterEach(async () => {
  await service.close();
});

describe('login view', () => {
  it('waits for a token forever without a host name', async () => {
    const { wrapper } = await mountLogin('');
    expect(wrapper.get('h1').text()).toBe('Welcome to Tavrix');
    expect(wrapper.get('[data-action="connect"]').text()).toBe('Preparing the sign-in…');
    expect(wrapper.get('[data-action="connect"]').attributes('disabled')).toBeDefined();
    expect(service.requests).toHaveLength(0);
  });

  it('connects, and boots again once the device is registered', async () => {
    const { wrapper, router, shim } = await mountLogin('desk-pc');
    expect(await waitUntil(() => service.lastDeviceToken() !== null)).toBe(true);
    await flushPromises();
    expect(wrapper.get('[data-action="connect"]').text()).toBe('Sign in');
    await wrapper.get('[data-action="connect"]').trigger('click');
    await flushPromises();
    expect(shim.calls.some((c) => c.cmd === 'plugin:opener|open_url')).toBe(true);
    expect(wrapper.get('[data-action="connect"]').text()).toBe(
      'Waiting for the sign-in in your browser…',
    );
    expect(wrapper.find('[data-action="reopen-browser"]').exists()).toBe(true);
    service.registerDevice(service.lastDeviceToken() ?? '');
    expect(await waitUntil(() => router.currentRoute.value.path === '/')).toBe(true);
    wrapper.unmount();
  });
});
