import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import { i18n, setI18nLocale } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import UnopenedAddressDialog from './UnopenedAddressDialog.vue';
import {
  dismissUnopenedAddress,
  openOrShowAddress,
  openShowingAddress,
  showUnopenedFolder,
  unopenedAddress,
  unopenedKind,
} from './unopened-address';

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

describe('an address shown from the start of the wait', () => {
  it.each([
    [
      'fr',
      'Si le navigateur ne s’ouvre pas, copiez cette adresse et ouvrez-la dans votre navigateur :',
      'Le navigateur n’a pas pu être ouvert. Copiez cette adresse et ouvrez-la dans votre navigateur :',
    ],
    [
      'en',
      'If the browser does not open, copy this address and open it in your browser:',
      'The browser could not be opened. Copy this address and open it in your browser:',
    ],
  ] as const)(
    'is shown while the opener runs and stays when it fails late (%s)',
    async (locale, hint, failed) => {
      setI18nLocale(locale);
      let fail: (error: Error) => void = () => undefined;
      const shim = createFakeShim(
        () =>
          new Promise((_resolve, reject) => {
            fail = reject;
          }),
      );
      vi.stubGlobal('__TAVRIX__', shim);
      const wrapper = mount(UnopenedAddressDialog, { global: { plugins: [i18n] } });
      const opening = openShowingAddress(address);
      await nextTick();
      // The opener has not answered yet: the address is there all the same.
      expect(shim.calls.map((c) => c.cmd)).toEqual(['plugin:opener|open_url']);
      expect(wrapper.find<HTMLInputElement>('[data-field="unopened-address"]').element.value).toBe(
        address,
      );
      expect(wrapper.find('[data-part="address-message"]').text()).toBe(hint);

      fail(new Error('xdg-open exited with code 3'));
      await opening;
      await nextTick();
      expect(unopenedAddress.value).toBe(address);
      expect(unopenedKind.value).toBe('failed');
      expect(wrapper.find('[data-part="address-message"]').text()).toBe(failed);
      wrapper.unmount();
    },
  );

  it('stays shown when the opener reports it started', async () => {
    vi.stubGlobal(
      '__TAVRIX__',
      createFakeShim(() => Promise.resolve(null)),
    );
    await openShowingAddress(address);
    expect(unopenedAddress.value).toBe(address);
    expect(unopenedKind.value).toBe('opening');
  });
});

describe('a folder the file manager cannot show', () => {
  it.each([
    [
      'fr',
      'Ouvrez ce dossier dans votre gestionnaire de fichiers',
      'Le gestionnaire de fichiers n’a pas pu être ouvert. Copiez le chemin de ce dossier et ouvrez-le vous-même :',
      'Dossier à ouvrir',
    ],
    [
      'en',
      'Open this folder in your file manager',
      'The file manager could not be opened. Copy this folder’s path and open it yourself:',
      'Folder to open',
    ],
  ] as const)('is shown with its path to copy (%s)', async (locale, title, message, label) => {
    setI18nLocale(locale);
    const wrapper = mount(UnopenedAddressDialog, { global: { plugins: [i18n] } });
    showUnopenedFolder('/home/ana/Visual Pinball/Tables');
    await nextTick();
    expect(wrapper.find('[role="dialog"]').attributes('aria-label')).toBe(title);
    expect(wrapper.find('[data-part="address-message"]').text()).toBe(message);
    const field = wrapper.find<HTMLInputElement>('[data-field="unopened-address"]');
    expect(field.element.value).toBe('/home/ana/Visual Pinball/Tables');
    expect(field.attributes('aria-label')).toBe(label);
    wrapper.unmount();
  });
});
