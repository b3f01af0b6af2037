import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import App from './App.vue';
import { i18n } from './i18n';
import { createFakeShim } from './native/fake-shim';
import { createAppRouter } from './router';
import { useAppLogs } from './app-state/app-logs';
import { useAppState } from './app-state/app-state';
import { formatLogLine } from './app-state/app-logs';

async function mountApp(path: string, booted = true) {
  const shim = createFakeShim();
  vi.stubGlobal('__TAVRIX__', shim);
  vi.spyOn(console, 'info').mockImplementation(() => undefined);
  const pinia = createPinia();
  setActivePinia(pinia);
  useAppState().isBooted = booted;
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push(path);
  const wrapper = mount(App, {
    // The game-server connection has tests of its own.
    global: { plugins: [pinia, i18n, router], stubs: { NakamaHandler: true } },
    attachTo: document.body,
  });
  await flushPromises();
  return { wrapper, shim };
}

describe('App', () => {
  it('logs the start lines with the app tag', async () => {
    const { wrapper, shim } = await mountApp('/');
    const rule = '-'.repeat(50);
    // The gamepad bridge starts beside them and logs under its own tag.
    const appLines = useAppLogs()
      .lines.map((line) => line.replace(/^\[[^\]]+\] /, ''))
      .filter((line) => line.startsWith('[app] '));
    expect(appLines).toEqual([
      `[app] ${rule}`,
      '[app] Tavrix Desktop v3.0.2',
      `[app] ${rule}`,
      '[app] App mounted',
    ]);
    const sent = shim.calls.filter(
      (c) => c.cmd === 'plugin:log|log' && c.args?.['target'] === 'webview:app',
    );
    expect(sent).toHaveLength(4);
    for (const call of sent) expect(call.args).toMatchObject({ level: 3, target: 'webview:app' });
    wrapper.unmount();
  });

  it('draws the title bar off the main tree, and its buttons drive the window', async () => {
    const { wrapper, shim } = await mountApp('/');
    expect(wrapper.find('[data-view="BootView"]').exists()).toBe(true);
    for (const action of ['minimize', 'maximize', 'close'])
      await wrapper.get(`[data-action="${action}"]`).trigger('click');
    expect(shim.calls.filter((c) => c.cmd.startsWith('plugin:window|')).map((c) => c.cmd)).toEqual([
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);
    expect(wrapper.get('[data-action="close"]').attributes('aria-label')).toBe('Fermer');
    wrapper.unmount();
  });

  it('leaves the title bar to the pages under main', async () => {
    const { wrapper } = await mountApp('/main/table/afm');
    expect(wrapper.find('[data-view="MainTableView"]').exists()).toBe(true);
    // The desktop shell draws the window controls in its sidebar, the app's bar is gone.
    expect(wrapper.findAll('[data-action="close"]')).toHaveLength(1);
    expect(wrapper.find('[data-nakama-sidebar] [data-action="close"]').exists()).toBe(true);
    wrapper.unmount();
  });

  it('formats a log line with the time and the tag in brackets', () => {
    expect(formatLogLine('solo', 'started', new Date('2025-01-02T03:04:05.006Z'))).toBe(
      '[2025-01-02T03:04:05.006Z] [solo] started',
    );
  });
});
