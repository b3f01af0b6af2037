import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import { nextTick } from 'vue';
import { i18n, setI18nLocale } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import UnopenedAddressDialog from './UnopenedAddressDialog.vue';
import {
  dismissUnopenedAddress,
  openOrShowAddress,
  showUnopenedFolder,
  unopenedAddress,
  unopenedKind,
  watchOpenerFailures,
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

describe('an opener that fails after it started', () => {
  it.each([
    [
      'fr',
      'Le navigateur n’a pas pu être ouvert. Copiez cette adresse et ouvrez-la dans votre navigateur :',
    ],
    ['en', 'The browser could not be opened. Copy this address and open it in your browser:'],
  ] as const)(
    'shows nothing while it runs and the address to copy once it failed (%s)',
    async (locale, failed) => {
      setI18nLocale(locale);
      const shim = createFakeShim();
      vi.stubGlobal('__TAVRIX__', shim);
      const unlisten = await watchOpenerFailures();
      const wrapper = mount(UnopenedAddressDialog, { global: { plugins: [i18n] } });
      await openOrShowAddress(address);
      await nextTick();
      expect(wrapper.find('[role="dialog"]').exists()).toBe(false);

      shim.deliver('opener-failed', {
        kind: 'address',
        target: address,
        error: `cannot open ${address}: xdg-open exited with code 4`,
      });
      await nextTick();
      expect(unopenedKind.value).toBe('failed');
      expect(wrapper.find<HTMLInputElement>('[data-field="unopened-address"]').element.value).toBe(
        address,
      );
      expect(wrapper.find('[data-part="address-message"]').text()).toBe(failed);
      unlisten();
      wrapper.unmount();
    },
  );

  it('shows a folder with its path to copy and the native text', async () => {
    const shim = createFakeShim();
    vi.stubGlobal('__TAVRIX__', shim);
    const unlisten = await watchOpenerFailures();
    const wrapper = mount(UnopenedAddressDialog, { global: { plugins: [i18n] } });
    const error = "Impossible d'ouvrir l'explorateur : xdg-open exited with code 4";
    shim.deliver('opener-failed', { kind: 'folder', target: '/home/ana/Visual Pinball', error });
    await nextTick();
    expect(unopenedKind.value).toBe('folder');
    expect(wrapper.find<HTMLInputElement>('[data-field="unopened-address"]').element.value).toBe(
      '/home/ana/Visual Pinball',
    );
    expect(wrapper.find('[data-part="unopened-detail"]').text()).toBe(error);
    unlisten();
    wrapper.unmount();
  });

  it('refuses with the page notice and nothing to copy when the opener will not take it', async () => {
    const shim = createFakeShim((cmd) =>
      cmd === 'plugin:opener|open_url'
        ? Promise.reject(new Error(`not allowed to open the URL ${address}`))
        : Promise.resolve(null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    await openOrShowAddress(address);
    expect(unopenedAddress.value).toBeNull();
    expect(shim.calls[1]?.args).toMatchObject({
      kind: 'error',
      message:
        'Cette adresse ne peut pas s’ouvrir : seules les adresses web (http ou https) sont acceptées.',
    });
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
