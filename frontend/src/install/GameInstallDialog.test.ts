import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, describe, expect, it } from 'vitest';
import { i18n, setI18nLocale } from '../i18n';
import GameInstallDialog from './GameInstallDialog.vue';
import { installQueue, useInstallSession } from './game-install';

afterEach(() => {
  installQueue.running.value = null;
  installQueue.state.value = 'initializing';
  installQueue.progress.value = null;
  installQueue.failed.value = false;
  setI18nLocale('fr');
});

async function mounted() {
  const pinia = createPinia();
  setActivePinia(pinia);
  const session = useInstallSession();
  session.open = true;
  const wrapper = mount(GameInstallDialog, {
    global: { plugins: [pinia, i18n] },
    attachTo: document.body,
  });
  await flushPromises();
  return wrapper;
}

describe('install dialog', () => {
  it('shows a spinner before the first progress, then the bar', async () => {
    setI18nLocale('en');
    installQueue.running.value = '12';
    installQueue.state.value = 'fetchingInfo';
    const wrapper = await mounted();
    expect(wrapper.get('[data-install-state]').text()).toBe('Fetching the table’s details…');
    expect(wrapper.find('[role="progressbar"][aria-busy]').exists()).toBe(true);
    expect(wrapper.find('[data-action="close-install"]').exists()).toBe(false);

    installQueue.state.value = 'downloading';
    installQueue.progress.value = 37;
    await flushPromises();
    expect(wrapper.get('[data-install-progress]').text()).toBe('37 %');
  });

  it('shows a failure’s own text and a close button once the install ended', async () => {
    installQueue.running.value = null;
    installQueue.failed.value = true;
    installQueue.state.value = 'signature invalide';
    const wrapper = await mounted();
    expect(wrapper.get('[data-install-state]').text()).toBe('signature invalide');
    await wrapper.get('[data-action="close-install"]').trigger('click');
    expect(wrapper.find('[data-dialog="game-install"]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('gives the close button the focus once the table is installed, so Enter presses it', async () => {
    installQueue.running.value = '12';
    installQueue.state.value = 'downloading';
    installQueue.progress.value = 80;
    const wrapper = await mounted();
    installQueue.state.value = 'success';
    installQueue.running.value = null;
    await flushPromises();
    expect(wrapper.get('[data-install-state]').text()).toBe('La table est installée.');
    expect(document.activeElement?.getAttribute('data-action')).toBe('close-install');
    wrapper.unmount();
  });
});
