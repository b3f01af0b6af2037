import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createMemoryHistory, type Router } from 'vue-router';
import { BootError } from '../boot/boot-sequence';
import { i18n, setI18nLocale } from '../i18n';
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import { createAppRouter } from '../router';
import { useConsolePreferences } from '../console-kit';
import { useConsoleMode } from '../app-state/console-mode';
import * as sounds from '../ui/sounds';
import { useAppState } from '../app-state/app-state';
import { useMaintenanceMode } from '../maintenance/maintenance-mode';
import { loadRouteViews } from '../test/route-views';
import { waitUntil } from '../test/wait';
import BootView from './BootView.vue';

// The sequence itself is tested on its own; here the view's answer to each outcome.
const outcomes: (() => Promise<string>)[] = [];
vi.mock('../boot/use-boot', async () => {
  const { ref } = await import('vue');
  return {
    useBoot: () => ({
      bootMessage: ref('Vérification des prérequis...'),
      boot: () => {
        const next = outcomes.shift();
        return next ? next() : Promise.resolve('booted');
      },
    }),
  };
});

let shim: FakeShim;
let router: Router;

async function mountBoot(
  ...sequence: (() => Promise<string>)[]
): Promise<ReturnType<typeof mount>> {
  return mountBootAfter(() => Promise.resolve(), ...sequence);
}

// Mounts the view once prepare has set up the stores of the new page.
async function mountBootAfter(
  prepare: () => Promise<void>,
  ...sequence: (() => Promise<string>)[]
): Promise<ReturnType<typeof mount>> {
  outcomes.push(...sequence);
  shim = createFakeShim((cmd: string) =>
    Promise.resolve(cmd === 'plugin:dialog|message' ? true : null),
  );
  vi.stubGlobal('__TAVRIX__', shim);
  const pinia = createPinia();
  setActivePinia(pinia);
  router = createAppRouter(pinia, createMemoryHistory());
  await router.push('/');
  await prepare();
  const wrapper = mount(BootView, { global: { plugins: [pinia, i18n, router] } });
  await flushPromises();
  return wrapper;
}

const fail = (code: ConstructorParameters<typeof BootError>[0], cause?: unknown) => () =>
  Promise.reject(new BootError(code, cause ?? null));
const dialogs = () =>
  shim.calls.filter((c) => c.cmd === 'plugin:dialog|message').map((c) => c.args?.['message']);
const exits = () =>
  shim.calls.filter((c) => c.cmd === 'plugin:process|exit').map((c) => c.args?.['code']);

beforeAll(async () => {
  await loadRouteViews(['main', 'main-home', 'main-table', 'setup', 'login']);
});

beforeEach(() => {
  outcomes.length = 0;
  setI18nLocale('fr');
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('boot view', () => {
  const routed: {
    name: string;
    outcome: () => Promise<string>;
    path: string;
    query?: Record<string, string>;
    dialog?: string;
  }[] = [
    { name: 'a finished boot', outcome: () => Promise.resolve('booted'), path: '/main/home' },
    { name: 'a first run', outcome: fail('FIRST_RUN'), path: '/setup' },
    { name: 'no account', outcome: fail('NOT_LOGGED_IN'), path: '/login' },
    {
      name: 'an invalid installation with a cause',
      outcome: fail('FRAMEWORK_NOT_SETUP', 'Impossible de trouver le répertoire des tables'),
      path: '/setup',
      query: { step: 'configuration' },
      dialog:
        "L'installation du framework est invalide, l'application ne peut pas démarrer : Impossible de trouver le répertoire des tables",
    },
    {
      name: 'an invalid installation without a cause',
      outcome: fail('FRAMEWORK_NOT_SETUP'),
      path: '/setup',
      query: { step: 'configuration' },
      dialog: "L'installation du framework est invalide, l'application ne peut pas démarrer",
    },
    {
      name: 'an unreadable VPinMAME version',
      outcome: fail('VPINMAME_NOT_FOUND'),
      path: '/setup',
      query: { step: 'configuration' },
      dialog: "La version de VPinMAME est invalide, l'application ne peut pas démarrer.",
    },
  ];
  for (const c of routed) {
    it(`goes on after ${c.name}`, async () => {
      // The sequence marks the boot on success and before the wizard and the login; an
      // installation problem leaves that to the view.
      const marksBooted = c.dialog === undefined;
      await mountBoot(() => {
        if (marksBooted) useAppState().isBooted = true;
        return c.outcome();
      });
      expect(await waitUntil(() => router.currentRoute.value.path === c.path)).toBe(true);
      expect(router.currentRoute.value.query).toEqual(c.query ?? {});
      expect(dialogs()).toEqual(c.dialog === undefined ? [] : [c.dialog]);
      // The installation problems are mended in the wizard: the program stays open.
      expect(exits()).toEqual([]);
    });
  }

  it('sets the home presence after a boot', async () => {
    await mountBoot(() => {
      useAppState().isBooted = true;
      return Promise.resolve('booted');
    });
    expect(await waitUntil(() => router.currentRoute.value.path === '/main/home')).toBe(true);
    const presence = shim.calls.find((c) => c.cmd === 'set_discord_activity');
    expect(presence?.args).toEqual({
      payload: {
        state: 'Tavrix',
        details: "Sur l'écran d'accueil",
        large_image: 'default',
        large_text: null,
        small_image: 'default',
        small_text: null,
      },
    });
  });

  it('shows the unreachable service with Retry, which runs the sequence again, and Quit', async () => {
    const wrapper = await mountBoot(fail('SERVER_UNREACHABLE', new Error('refused')), () => {
      useAppState().isBooted = true;
      return Promise.resolve('booted');
    });
    expect(wrapper.get('[data-boot-error]').text()).toContain(
      "Impossible de se connecter au serveur, l'application ne peut pas démarrer.",
    );
    expect(wrapper.get('[data-action="retry"]').text()).toBe('Réessayer');
    await wrapper.get('[data-action="quit"]').trigger('click');
    expect(exits()).toEqual([0]);
    await wrapper.get('[data-action="retry"]').trigger('click');
    expect(await waitUntil(() => router.currentRoute.value.path === '/main/home')).toBe(true);
  });

  it('shows any other failure with its text', async () => {
    const wrapper = await mountBoot(() => Promise.reject(new Error('store file unreadable')));
    expect(wrapper.get('[data-boot-error]').text()).toContain(
      'Le démarrage a échoué : store file unreadable',
    );
  });

  it('stays on the page a deep link opened during the boot', async () => {
    let release: (value: string) => void = () => undefined;
    await mountBoot(
      () =>
        new Promise<string>((resolve) => {
          release = resolve;
        }),
    );
    const { deepLinkDispatcher } = await import('../app-state/deep-links');
    expect(deepLinkDispatcher()).toBeNull();
    // The dispatcher of the page notes when a link navigated; the view reads it.
    const { installDeepLinks } = await import('../app-state/deep-links');
    useAppState().userProfile = { id: 1 };
    await installDeepLinks(router, useAppState());
    useAppState().isBooted = true;
    deepLinkDispatcher()?.dispatch('tavrix://table/afm');
    expect(await waitUntil(() => router.currentRoute.value.path === '/main/table/afm')).toBe(true);
    release('booted');
    await flushPromises();
    expect(router.currentRoute.value.path).toBe('/main/table/afm');
  });

  it('shows the maintenance panel while the boot waits', async () => {
    const wrapper = await mountBoot(() => new Promise<string>(() => undefined));
    const maintenance = useMaintenanceMode();
    maintenance.isMaintenanceActive = true;
    maintenance.maintenanceMessage = 'Retour à midi';
    await flushPromises();
    expect(wrapper.get('[data-boot-maintenance]').text()).toContain('Retour à midi');
    expect(wrapper.attributes('data-boot-state')).toBe('maintenance');
  });

  it.each([
    { name: 'with the intro pending', pending: true, reduced: false, plays: true },
    { name: 'with reduced motion', pending: true, reduced: true, plays: false },
    { name: 'without a pending intro', pending: false, reduced: false, plays: false },
  ])('in console mode, $name, plays the intro: $plays', async ({ pending, reduced, plays }) => {
    const chime = vi.spyOn(sounds, 'playBootChime').mockImplementation(() => undefined);
    const wrapper = await mountBootAfter(
      async () => {
        const mode = useConsoleMode();
        await mode.setActive(true);
        if (!pending) mode.consumeIntro();
        if (reduced) await useConsolePreferences().setReducedMotion(true);
      },
      () => new Promise<string>(() => undefined),
    );
    expect(wrapper.attributes('data-boot-state')).toBe('console');
    expect(wrapper.get('[data-boot-logo]').attributes('data-animate')).toBe(String(plays));
    expect(chime).toHaveBeenCalledTimes(plays ? 1 : 0);
    // The intro is taken: the console shell that follows does not play it again.
    expect(useConsoleMode().consumeIntro()).toBe(false);
  });
});
