import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeService, md5, type FakeService } from '../../../e2e/fake-web-api.mjs';
import { setApiKey } from '../api/credentials';
import { setApiBaseUrl } from '../api/headers';
import { FrameworkInstallError } from '../boot';
import { i18n, setI18nLocale } from '../i18n';
import type { InvokeArgs } from '../native/bridge';
import { resetAppConfigForTests } from '../app-state/app-config';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import { waitUntil } from '../test/wait';
import ModalSelfFramework from './components/ModalSelfFramework.vue';
import ModalTavrixFramework from './components/ModalTavrixFramework.vue';
import SetupAccount from './components/SetupAccount.vue';
import { finishSetup } from './finish';
import { frameworkInstallErrorText } from './framework-errors';

const packageBytes = new TextEncoder().encode('PK package');
let shim: FakeStoreShim;
let service: FakeService | undefined;
let native: Record<string, (args: Record<string, unknown>) => unknown>;
let dialogAnswers: (string | null)[];

function installShim(stored: Record<string, unknown> = {}) {
  shim = createFakeStoreShim(stored, (cmd: string, args: InvokeArgs | undefined) => {
    const a = args ?? {};
    if (cmd === 'plugin:dialog|open') return Promise.resolve(dialogAnswers.shift() ?? null);
    if (cmd === 'plugin:path|join') return Promise.resolve((a['paths'] as string[]).join('\\'));
    if (cmd === 'plugin:path|resolve_directory') return Promise.resolve('C:\\Users\\ada\\AppData');
    const handler = native[cmd];
    if (handler === undefined) return Promise.resolve(null);
    try {
      return Promise.resolve(handler(a));
    } catch (error) {
      return Promise.reject(error instanceof Error ? error.message : String(error));
    }
  });
  vi.stubGlobal('__TAVRIX__', shim);
}

const dialogs = () =>
  shim.calls.filter((c) => c.cmd === 'plugin:dialog|message').map((c) => c.args?.['message']);
const mountWith = (component: Parameters<typeof mount>[0]) =>
  mount(component, { global: { plugins: [i18n] } });

beforeEach(() => {
  resetAppConfigForTests();
  setActivePinia(createPinia());
  setI18nLocale('fr');
  setApiKey(null);
  localStorage.clear();
  native = {};
  dialogAnswers = [];
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(async () => {
  await service?.close();
  service = undefined;
});

describe('wizard finish', () => {
  it('has isFirstRun false and the paths on disk when the restart is asked for', async () => {
    installShim({ vpx_base_dir: 'D:\\VPX\\VPinballX64.exe' });
    let onDisk: Record<string, unknown> | null = null;
    const savesAtRestart: number[] = [];
    native['plugin:process|restart'] = () => {
      // What a kill right now would leave: the entries as of the last save.
      savesAtRestart.push(shim.saves);
      onDisk = structuredClone(shim.entries);
      return null;
    };
    await finishSetup();
    expect(savesAtRestart).toHaveLength(1);
    expect(savesAtRestart[0]).toBeGreaterThan(0);
    expect(onDisk).toMatchObject({ isFirstRun: false, vpx_base_dir: 'D:\\VPX\\VPinballX64.exe' });
    const order = shim.calls
      .map((c) => c.cmd)
      .filter(
        (c) => c.startsWith('plugin:store|set') || c.includes('save') || c.includes('restart'),
      );
    expect(order).toEqual(['plugin:store|set', 'plugin:store|save', 'plugin:process|restart']);
  });
});

describe('framework install error texts', () => {
  const cases: [unknown, string][] = [
    [
      new FrameworkInstallError('downloading', 'HTTP 404'),
      'Erreur lors du téléchargement du framework : HTTP 404',
    ],
    [
      new FrameworkInstallError('signature', 'MD5 mismatch'),
      'Erreur lors de la vérification de la signature du framework',
    ],
    [
      new FrameworkInstallError('installing', 'code 3'),
      "Erreur lors de l'installation du framework : code 3",
    ],
    [
      new FrameworkInstallError('writingVersion', 'disk full'),
      "Erreur lors de l'écriture de la version du framework : disk full",
    ],
    [new Error('boom'), "Erreur lors de l'installation du framework : boom"],
  ];
  for (const [error, text] of cases) {
    it(`words ${String(error)}`, () => {
      expect(frameworkInstallErrorText(error)).toBe(text);
    });
  }
});

describe('framework modal', () => {
  it('installs into the chosen parent folder joined with TavrixFramework and stores the paths', async () => {
    service = await startFakeService({
      framework: { version: 5, vpinmameVersion: '3.6', bytes: packageBytes },
    });
    setApiBaseUrl(service.url);
    installShim();
    const log: string[] = [];
    native['is_directory_valid'] = (a) => (
      log.push(`is_directory_valid ${String(a['directory'])}`),
      true
    );
    native['get_file_md5'] = () => md5(packageBytes);
    native['install_tavrix'] = (a) => (
      log.push(`install_tavrix ${String(a['frameworkPath'])}`),
      null
    );
    native['test_vpx_installation'] = (a) => (
      log.push(`test ${String(a['vpxBaseDir'])}`),
      { is_valid: true, error: null }
    );
    dialogAnswers = ['C:\\Games'];
    const wrapper = mountWith(ModalTavrixFramework);
    await flushPromises();
    expect((wrapper.get('[data-field="frameworkFolder"]').element as HTMLInputElement).value).toBe(
      'C:\\Users\\ada\\AppData\\TavrixFramework',
    );
    await wrapper.get('[data-browse="frameworkFolder"]').trigger('click');
    await flushPromises();
    const folder = 'C:\\Games\\TavrixFramework';
    expect((wrapper.get('[data-field="frameworkFolder"]').element as HTMLInputElement).value).toBe(
      folder,
    );
    await wrapper.get('form').trigger('submit');
    expect(await waitUntil(() => wrapper.emitted('success') !== undefined)).toBe(true);
    expect(log).toEqual([
      `is_directory_valid ${folder}`,
      `install_tavrix ${folder}`,
      `test ${folder}\\VPinballX64.exe`,
    ]);
    expect(shim.entries).toMatchObject({
      vpx_base_dir: `${folder}\\VPinballX64.exe`,
      vpx_tables_dir: `${folder}\\Tables`,
      vpx_vpm_dir: `${folder}\\VPinMAME\\Setup64.exe`,
      vpx_roms_dir: `${folder}\\VPinMAME\\roms`,
      vpx_is_standalone: true,
    });
    expect(dialogs()).toEqual([]);
  });

  const refusals: { name: string; answer: () => unknown; dialog: string }[] = [
    {
      name: 'a folder the check refuses',
      answer: () => false,
      dialog: "Erreur lors de la vérification du répertoire d'installation",
    },
    {
      name: 'a failing folder check',
      answer: () => {
        throw new Error('Permission denied');
      },
      dialog: "Erreur lors de la vérification du répertoire d'installation : Permission denied",
    },
  ];
  for (const c of refusals) {
    it(`ends the attempt on ${c.name}`, async () => {
      installShim();
      native['is_directory_valid'] = c.answer;
      const wrapper = mountWith(ModalTavrixFramework);
      await flushPromises();
      await wrapper.get('form').trigger('submit');
      expect(await waitUntil(() => dialogs().length === 1)).toBe(true);
      expect(dialogs()).toEqual([c.dialog]);
      expect(shim.calls.map((call) => call.cmd)).not.toContain('install_tavrix');
      expect(wrapper.emitted('success')).toBeUndefined();
    });
  }
});

describe('existing installation modal', () => {
  it('keeps the four paths saved when the check fails, and shows its text', async () => {
    installShim();
    native['test_vpx_installation'] = () => ({
      is_valid: false,
      error: 'Impossible de trouver le répertoire des ROMs',
    });
    dialogAnswers = [
      '/vpx/VPinballX64.exe',
      '/vpx/VPinMAME/Setup64.exe',
      '/vpx/Tables',
      '/vpx/nowhere',
    ];
    const wrapper = mountWith(ModalSelfFramework);
    await flushPromises();
    for (const field of ['vpxBaseDir', 'vpxVpmDir', 'vpxTablesDir', 'vpxRomsDir']) {
      await wrapper.get(`[data-browse="${field}"]`).trigger('click');
      await flushPromises();
    }
    const opened = shim.calls.filter((c) => c.cmd === 'plugin:dialog|open').map((c) => c.args);
    expect(opened[0]).toMatchObject({
      filters: [{ name: 'VPinballX64.exe', extensions: ['exe'] }],
      acceptLabel: 'Ouvrir',
      cancelLabel: 'Annuler',
    });
    expect(opened[1]).toMatchObject({ filters: [{ name: 'Setup64.exe', extensions: ['exe'] }] });
    expect(opened[2]).toMatchObject({
      directory: true,
      acceptLabel: 'Sélectionner',
      cancelLabel: 'Annuler',
    });
    expect(opened[3]).toMatchObject({ directory: true });
    await wrapper.get('form').trigger('submit');
    await flushPromises();
    expect(wrapper.get('[data-self-framework-error]').text()).toBe(
      'La vérification de l’installation a échouéImpossible de trouver le répertoire des ROMs',
    );
    expect(shim.entries).toMatchObject({
      vpx_base_dir: '/vpx/VPinballX64.exe',
      vpx_vpm_dir: '/vpx/VPinMAME/Setup64.exe',
      vpx_tables_dir: '/vpx/Tables',
      vpx_roms_dir: '/vpx/nowhere',
      vpx_is_standalone: false,
    });
    expect(wrapper.emitted('success')).toBeUndefined();
  });

  it('moves on with a valid installation, and words an invalid one without a text', async () => {
    installShim({
      vpx_base_dir: '/a',
      vpx_vpm_dir: '/b',
      vpx_tables_dir: '/c',
      vpx_roms_dir: '/d',
    });
    const answers = [
      { is_valid: false, error: null },
      { is_valid: true, error: null },
    ];
    native['test_vpx_installation'] = () => answers.shift();
    const wrapper = mountWith(ModalSelfFramework);
    await flushPromises();
    expect((wrapper.get('[data-field="vpxRomsDir"]').element as HTMLInputElement).value).toBe('/d');
    await wrapper.get('form').trigger('submit');
    await flushPromises();
    expect(wrapper.get('[data-self-framework-error]').text()).toBe(
      'Votre installation est invalide, veuillez vérifier les chemins des fichiers.',
    );
    await wrapper.get('form').trigger('submit');
    await flushPromises();
    expect(wrapper.emitted('success')).toHaveLength(1);
  });
});

describe('account step', () => {
  it('passes without a click on a device that is already registered', async () => {
    service = await startFakeService();
    setApiBaseUrl(service.url);
    setApiKey(service.issueApiKey());
    installShim();
    native['plugin:os|hostname'] = () => 'cabinet-pc';
    const wrapper = mountWith(SetupAccount);
    expect(await waitUntil(() => wrapper.emitted('next') !== undefined)).toBe(true);
    expect(service.requests.map((r) => r.path)).toEqual(['/api/v1/me']);
  });

  it('asks for a registration token on a device without a key', async () => {
    service = await startFakeService();
    setApiBaseUrl(service.url);
    installShim();
    native['plugin:os|hostname'] = () => 'cabinet-pc';
    const wrapper = mountWith(SetupAccount);
    expect(await waitUntil(() => service?.lastDeviceToken() !== null)).toBe(true);
    await flushPromises();
    expect(wrapper.emitted('next')).toBeUndefined();
    expect(wrapper.get('[data-action="connect"]').text()).toBe('Se connecter');
  });
});
