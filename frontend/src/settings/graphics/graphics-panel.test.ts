import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, setI18nLocale } from '../../i18n';
import { createFakeShim } from '../../native/fake-shim';
import { waitUntil } from '../../test/wait';
import GraphicsPanel from './GraphicsPanel.vue';

const mode = {
  width: 1920,
  height: 1080,
  refreshRate: 60,
  colorDepth: 32,
  label: '1920x1080 (60Hz, 32-bit)',
  key: '1920x1080@60@32',
};

function shellWithIni(ini: string) {
  const shim = createFakeShim((cmd) => {
    if (cmd === 'read_vpx_config_ini') return Promise.resolve(ini);
    if (cmd === 'list_available_video_modes') return Promise.resolve([mode]);
    return Promise.resolve(null);
  });
  vi.stubGlobal('__TAVRIX__', shim);
  return shim;
}

async function mountPanel(ini: string) {
  const shim = shellWithIni(ini);
  const wrapper = mount(GraphicsPanel, { global: { plugins: [i18n] }, attachTo: document.body });
  await waitUntil(() => shim.calls.some((call) => call.cmd === 'list_available_video_modes'));
  await flushPromises();
  return { wrapper, shim };
}

const shownText = (wrapper: ReturnType<typeof mount>, field: string) => {
  const select = wrapper.get(`[data-graphics-field="${field}"] select`)
    .element as HTMLSelectElement;
  return select.selectedOptions[0]?.textContent.trim() ?? '';
};

describe('graphics panel', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    setI18nLocale('en');
  });
  afterEach(() => {
    setI18nLocale('fr');
    vi.unstubAllGlobals();
  });

  it.each([
    ['a listed value', '3', 'Static and balls'],
    ['a value outside the list, as VPX writes it', '-1', 'Value in the file: -1'],
  ])('shows the playfield reflections of %s', async (_name, stored, text) => {
    const { wrapper } = await mountPanel(`[Player]\nPFReflection=${stored}\n`);
    expect(shownText(wrapper, 'pfReflection')).toBe(text);
    wrapper.unmount();
  });

  it('keeps a value outside the list when something else is saved', async () => {
    const { wrapper, shim } = await mountPanel('[Player]\nPFReflection=-1\nFXAA=0\n');
    const fxaa = wrapper.get('[data-graphics-field="fxaa"] select');
    await fxaa.setValue('1');
    await wrapper.get('[data-action="save-graphics"]').trigger('click');
    await waitUntil(() => shim.calls.some((call) => call.cmd === 'write_vpx_config_ini'));
    const written = shim.calls.find((call) => call.cmd === 'write_vpx_config_ini');
    expect(String(written?.args?.['config'])).toMatch(/^PFReflection=-1$/m);
    expect(String(written?.args?.['config'])).toMatch(/^FXAA=1$/m);
    // Picking a listed value takes the extra entry away.
    await wrapper.get('[data-graphics-field="pfReflection"] select').setValue('5');
    expect(shownText(wrapper, 'pfReflection')).toBe('Dynamic');
    const values = wrapper
      .findAll('[data-graphics-field="pfReflection"] option')
      .map((option) => (option.element as HTMLOptionElement).value);
    expect(values).toEqual(['0', '1', '2', '3', '4', '5']);
    wrapper.unmount();
  });
});
