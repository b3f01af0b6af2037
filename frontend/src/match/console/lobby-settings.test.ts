import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queryClient } from '../../api/query-client';
import { scriptApi } from '../../competition/test-support';
import { i18n, setI18nLocale } from '../../i18n';
import { createFakeShim } from '../../native/fake-shim';
import { useConsoleFocus } from '../../console-kit/focus';
import * as sounds from '../../ui/sounds';
import ConsoleLobbySettingsDialog from './ConsoleLobbySettingsDialog.vue';

let wrapper: VueWrapper | null = null;

const tables = [
  { code: 'mm', name: 'Medieval Madness' },
  { code: 'afm', name: 'Attack From Mars' },
];

const tableValue = () =>
  document.querySelector('[data-settings-field="table"] [data-selector-value]')?.textContent.trim();
const saveButton = () =>
  [...document.querySelectorAll<HTMLElement>('[data-console-dialog] .c-dialog-action')].find(
    (button) => button.textContent.trim() === 'Enregistrer',
  );

beforeEach(() => {
  setActivePinia(createPinia());
  setI18nLocale('fr');
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  for (const name of ['playMove', 'playRefusal', 'playBack', 'playSelect'] as const) {
    vi.spyOn(sounds, name).mockImplementation(() => undefined);
  }
  queryClient.clear();
  scriptApi().answers.set('/api/v1/games/with-release', { data: [] });
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the host settings dialog', () => {
  it('names no table while none is chosen, and a step to the right picks the first', async () => {
    useConsoleFocus().setPageScope('page-l', '/console/match/m1');
    wrapper = mount(ConsoleLobbySettingsDialog, {
      props: { open: true, tables },
      attachTo: document.body,
      global: { plugins: [i18n] },
    });
    await flushPromises();
    expect(tableValue()).toBe('Aucune table choisie');
    expect(saveButton()?.getAttribute('aria-disabled')).toBe('true');

    const row = document.querySelector<HTMLElement>('[data-settings-field="table"]');
    row?.click();
    await flushPromises();
    expect(tableValue()).toBe('Attack From Mars');
    expect(saveButton()?.getAttribute('aria-disabled')).toBeNull();

    setI18nLocale('en');
    await wrapper.setProps({ open: false });
    await wrapper.setProps({ open: true });
    await flushPromises();
    expect(tableValue()).toBe('No table chosen');
  });
});
