import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { scriptApi, type ScriptedApi } from '../../competition/test-support';
import { i18n, setI18nLocale } from '../../i18n';
import { createFakeShim } from '../../native/fake-shim';
import { setGameServerConnection } from '../../online/connection-settings';
import { useAppState } from '../../app-state/app-state';
import { waitUntil } from '../../test/wait';
import AccountTab from './AccountTab.vue';
import DebugTab from './DebugTab.vue';

beforeEach(() => {
  setActivePinia(createPinia());
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  setI18nLocale('fr');
});
afterEach(() => {
  setGameServerConnection(null);
  setI18nLocale('fr');
  vi.unstubAllGlobals();
});

describe('account tab', () => {
  let api: ScriptedApi;
  beforeEach(() => {
    api = scriptApi();
  });

  const mountTab = () => mount(AccountTab, { global: { plugins: [i18n] } });

  it('shows the own avatar with its change and removal, and removes it', async () => {
    api.answers.set('/api/v1/me/avatar', { data: { id: 7, username: 'ada', avatarUrl: null } });
    const appState = useAppState();
    appState.userProfile = { id: 7, username: 'ada', avatarUrl: 'https://x/ada.png' };
    const wrapper = mountTab();
    const block = wrapper.get('[data-part="account-avatar"]');
    expect(block.get('[data-avatar-src]').attributes('data-avatar-src')).toBe('https://x/ada.png');
    expect(block.get('[data-avatar-input]').attributes('accept')).toBe('.jpg,.jpeg,.png,.webp');
    expect(block.text()).toContain('Changer d’avatar');
    expect(block.text()).toContain('JPG, PNG ou WebP');
    await block.get('[data-action="avatar-remove"]').trigger('click');
    expect(await waitUntil(() => !wrapper.find('[data-action="avatar-remove"]').exists())).toBe(
      true,
    );
    expect(api.count('/api/v1/me/avatar')).toBe(1);
    expect(appState.userProfile['avatarUrl']).toBeNull();
    expect(wrapper.get('[data-avatar-src]').attributes('data-avatar-src')).toBe('');
    wrapper.unmount();
  });

  it('opens the crop dialog for a chosen picture and refuses a GIF', async () => {
    useAppState().userProfile = { id: 7, username: 'ada', avatarUrl: null };
    const wrapper = mount(AccountTab, { global: { plugins: [i18n] }, attachTo: document.body });
    expect(wrapper.find('[data-action="avatar-remove"]').exists()).toBe(false);
    const input = wrapper.get('[data-avatar-input]').element as HTMLInputElement;
    const choose = async (file: File) => {
      Object.defineProperty(input, 'files', { value: [file], configurable: true });
      await wrapper.get('[data-avatar-input]').trigger('change');
    };
    await choose(new File(['gif'], 'a.gif', { type: 'image/gif' }));
    expect(document.body.textContent).not.toContain('Recadrer votre avatar');
    await choose(new File(['png'], 'a.png', { type: 'image/png' }));
    expect(await waitUntil(() => document.body.textContent.includes('Recadrer votre avatar'))).toBe(
      true,
    );
    wrapper.unmount();
  });
});

describe('debug tab', () => {
  it.each([
    ['fr', { host: '127.0.0.1', port: '7350', useSSL: false }, ['127.0.0.1', '7350', 'Non']],
    ['en', { host: '127.0.0.1', port: '7350', useSSL: false }, ['127.0.0.1', '7350', 'No']],
    [
      'en',
      { host: 'play.example.net', port: '443', useSSL: true },
      ['play.example.net', '443', 'Yes'],
    ],
  ] as const)('shows the game server connection in use (%s, %j)', (locale, connection, shown) => {
    setI18nLocale(locale);
    setGameServerConnection({ serverKey: 'key', ...connection });
    const wrapper = mount(DebugTab, { global: { plugins: [i18n] } });
    const values = wrapper.findAll('dd').map((row) => row.text());
    expect(values.slice(1)).toEqual(shown);
    wrapper.unmount();
  });
});
