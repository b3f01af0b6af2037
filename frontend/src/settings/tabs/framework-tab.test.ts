import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../i18n';
import { resetAppConfigForTests } from '../../app-state/app-config';
import { createFakeStoreShim } from '../../test/fake-store-shim';
import { waitUntil } from '../../test/wait';
import { dismissUnopenedAddress, unopenedAddress, unopenedKind } from '../../ui/unopened-address';
import FrameworkTab from './FrameworkTab.vue';

const noFileManager = "Impossible d'ouvrir l'explorateur : xdg-open exited with code 3";

beforeEach(() => {
  resetAppConfigForTests();
  setActivePinia(createPinia());
  dismissUnopenedAddress();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the framework folder buttons', () => {
  it.each([
    ['open-tables', 'open_directory', '/home/ana/Visual Pinball/Tables'],
    ['open-roms', 'open_directory', '/home/ana/Visual Pinball/VPinMAME/roms'],
    ['open-framework', 'open_framework_directory', '/home/ana/Visual Pinball'],
  ])(
    '%s keeps the folder for the player when the file manager fails',
    async (action, command, folder) => {
      const shim = createFakeStoreShim(
        {
          vpx_tables_dir: ' /home/ana/Visual Pinball/Tables ',
          vpx_roms_dir: '/home/ana/Visual Pinball/VPinMAME/roms',
          vpx_base_dir: '/home/ana/Visual Pinball/VPinballX64.exe',
        },
        (cmd, args) => {
          if (cmd === command) return Promise.reject(new Error(noFileManager));
          if (cmd === 'plugin:path|dirname') {
            const path = String(args?.['path']);
            return Promise.resolve(path.slice(0, path.lastIndexOf('/')));
          }
          return Promise.resolve(null);
        },
      );
      vi.stubGlobal('__TAVRIX__', shim);
      const wrapper = mount(FrameworkTab, { global: { plugins: [i18n] } });
      await wrapper.find(`[data-action="${action}"]`).trigger('click');
      expect(await waitUntil(() => unopenedAddress.value !== null)).toBe(true);
      expect(unopenedAddress.value).toBe(folder);
      expect(unopenedKind.value).toBe('folder');
      expect(shim.calls.some((c) => c.cmd === 'plugin:dialog|message')).toBe(false);
      wrapper.unmount();
    },
  );

  it('shows a folder that does not exist as the error notice, with nothing to copy', async () => {
    const missing = 'Répertoire introuvable : /home/ana/Tables';
    const shim = createFakeStoreShim({ vpx_tables_dir: '/home/ana/Tables' }, (cmd) =>
      cmd === 'open_directory' ? Promise.reject(new Error(missing)) : Promise.resolve(null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    const wrapper = mount(FrameworkTab, { global: { plugins: [i18n] } });
    await wrapper.find('[data-action="open-tables"]').trigger('click');
    expect(await waitUntil(() => shim.calls.some((c) => c.cmd === 'plugin:dialog|message'))).toBe(
      true,
    );
    expect(shim.calls.find((c) => c.cmd === 'plugin:dialog|message')?.args).toMatchObject({
      message: missing,
    });
    expect(unopenedAddress.value).toBeNull();
    wrapper.unmount();
  });
});
