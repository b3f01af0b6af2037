import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { describe, expect, it, vi } from 'vitest';
import { createMemoryHistory } from 'vue-router';
import { i18n, setI18nLocale } from '../i18n';
import { createAppRouter } from '../router';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim } from '../test/fake-store-shim';
import SetupView from './SetupView.vue';

async function mountSetup(path: string) {
  resetAppConfigForTests();
  vi.stubGlobal('__TAVRIX__', createFakeStoreShim());
  const pinia = createPinia();
  setActivePinia(pinia);
  useAppState().isBooted = true;
  const router = createAppRouter(pinia, createMemoryHistory());
  await router.push(path);
  const wrapper = mount(SetupView, { global: { plugins: [pinia, i18n, router] } });
  await flushPromises();
  return wrapper;
}

describe('set-up wizard', () => {
  it('starts at the language and lists the five steps, none of them clickable', async () => {
    setI18nLocale('fr');
    const wrapper = await mountSetup('/setup');
    expect(wrapper.attributes('data-step')).toBe('welcome');
    expect(wrapper.findAll('nav li').map((li) => li.text())).toEqual([
      'Bienvenue',
      'Compte',
      'Configuration',
      'Affichage',
      'Terminé',
    ]);
    expect(wrapper.find('nav button').exists()).toBe(false);
    expect(wrapper.get('nav li[aria-current="step"]').text()).toBe('Bienvenue');
    await wrapper.get('[data-action="next"]').trigger('click');
    expect(wrapper.attributes('data-step')).toBe('account');
  });

  it('opens at the VPX step when the boot sends it there', async () => {
    const wrapper = await mountSetup('/setup?step=configuration');
    expect(wrapper.attributes('data-step')).toBe('configuration');
    expect(wrapper.find('[data-action="install-framework"]').exists()).toBe(true);
  });

  it('starts at the language for a step it does not know', async () => {
    const wrapper = await mountSetup('/setup?step=elsewhere');
    expect(wrapper.attributes('data-step')).toBe('welcome');
  });
});
