import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../../i18n';
import { installQueue, requestAwaitedInstall, useInstallSession } from '../../../install';
import { createFakeShim } from '../../../native/fake-shim';
import { useConsoleFocus } from '../../../console-kit/focus';
import ConsoleInstallDialog from './ConsoleInstallDialog.vue';

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe('an install a match join waits on', () => {
  it('hands back to the match once the table is installed, with no solo game offered', async () => {
    vi.stubGlobal('__TAVRIX__', createFakeShim());
    const pinia = createPinia();
    setActivePinia(pinia);
    useConsoleFocus().setPageScope('page-m', '/console/match/m1');
    const session = useInstallSession();
    // The install itself is the queue's: here it runs as the test says.
    vi.spyOn(installQueue, 'installGame').mockResolvedValue(true);
    requestAwaitedInstall('77');
    installQueue.running.value = '77';
    installQueue.state.value = 'downloading';
    const wrapper = mount(ConsoleInstallDialog, {
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    expect(session.open).toBe(true);
    expect(session.resumesFlow).toBe(true);

    installQueue.installed.value = { packageCode: 'afm' } as never;
    installQueue.state.value = 'success';
    installQueue.running.value = null;
    await flushPromises();
    expect(session.open).toBe(false);
    expect(document.querySelector('[data-action="play-installed"]')).toBeNull();
    wrapper.unmount();
  });
});
