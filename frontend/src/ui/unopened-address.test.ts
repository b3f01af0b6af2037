import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import { i18n, setI18nLocale } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import UnopenedAddressDialog from './UnopenedAddressDialog.vue';
import { dismissUnopenedAddress, openOrShowAddress, unopenedAddress } from './unopened-address';

const address = 'https://example.org/help?topic=first-run&lang=fr';

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  dismissUnopenedAddress();
});

afterEach(() => {
  setI18nLocale('fr');
  vi.unstubAllGlobals();
});

describe('an address the browser cannot open', () => {
  it.each([
    ['opens', () => Promise.resolve(null), null],
    ['fails', () => Promise.reject(new Error('cannot start xdg-open')), address],
  ])('is kept for the player only when the opener %s', async (_name, answer, kept) => {
    const shim = createFakeShim(answer);
    vi.stubGlobal('__TAVRIX__', shim);
    await openOrShowAddress(address);
    expect(shim.calls.map((c) => [c.cmd, c.args?.['url']])).toEqual([
      ['plugin:opener|open_url', address],
    ]);
    expect(unopenedAddress.value).toBe(kept);
  });

  it.each([
    ['fr', 'Ouvrez cette adresse dans votre navigateur', 'Copier', 'Copiée'],
    ['en', 'Open this address in your browser', 'Copy', 'Copied'],
  ] as const)('is shown whole with a copy button (%s)', async (locale, title, copy, copied) => {
    setI18nLocale(locale);
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    const wrapper = mount(UnopenedAddressDialog, { global: { plugins: [i18n] } });
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false);

    unopenedAddress.value = address;
    await nextTick();
    expect(wrapper.find('[role="dialog"]').attributes('aria-label')).toBe(title);
    const field = wrapper.find<HTMLInputElement>('[data-field="unopened-address"]');
    expect(field.element.value).toBe(address);
    expect(field.attributes('readonly')).toBeDefined();
    const button = wrapper.find('[data-action="copy-address"]');
    expect(button.text()).toBe(copy);
    await button.trigger('click');
    await nextTick();
    expect(writeText).toHaveBeenCalledWith(address);
    expect(button.text()).toBe(copied);

    await wrapper.find('[data-action="close-modal"]').trigger('click');
    expect(unopenedAddress.value).toBeNull();
    wrapper.unmount();
  });
});
