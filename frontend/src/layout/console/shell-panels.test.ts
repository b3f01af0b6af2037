import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ref } from 'vue';
import { createMemoryHistory, type Router } from 'vue-router';
import { i18n, setI18nLocale } from '../../i18n';
import { setConfirmHandler, worded, type ConfirmDialogOptions } from '../../i18n/notices';
import { createFakeShim, type FakeShim } from '../../native/fake-shim';
import { useNakamaState } from '../../online';
import { createAppRouter } from '../../router';
import { useAppState } from '../../app-state/app-state';
import { useConsoleMode } from '../../app-state/console-mode';
import { useConsoleShell } from '../../console-kit/console-shell';
import { useConsoleNotifications } from '../../console-kit/dialogs/console-notifications';
import * as sounds from '../../ui/sounds';
import ConsoleNotificationPanel from '../../console-kit/shell/ConsoleNotificationPanel.vue';
import ConsoleSideMenu from './ConsoleSideMenu.vue';
import { slowMachine } from '../../test/wait';

const advent = vi.hoisted(() => ({ running: false }));
vi.mock('../../competition', () => ({
  useAdventCalendar: () => ({ isRunning: ref(advent.running) }),
}));

let shim: FakeShim;
let pinia: Pinia;
let router: Router;

async function consoleAt(path: string): Promise<void> {
  shim = createFakeShim();
  vi.stubGlobal('__TAVRIX__', shim);
  pinia = createPinia();
  setActivePinia(pinia);
  useAppState().isBooted = true;
  useConsoleMode().active = true;
  router = createAppRouter(pinia, createMemoryHistory());
  await router.push(path);
}

const mountIn = (component: typeof ConsoleSideMenu) =>
  mount(component, { attachTo: document.body, global: { plugins: [i18n, router, pinia] } });

const all = (css: string) => Array.from(document.body.querySelectorAll<HTMLElement>(css));
const one = (css: string) => document.body.querySelector<HTMLElement>(css);

beforeEach(() => {
  setI18nLocale('fr');
  vi.spyOn(sounds, 'playMove').mockImplementation(() => undefined);
  vi.spyOn(sounds, 'playBack').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  setConfirmHandler(null);
  advent.running = false;
  document.body.innerHTML = '';
});

describe('the side menu', () => {
  it.each<[string, boolean, number, string[]]>([
    [
      'lists the sections, without the calendar when it does not run',
      false,
      0,
      ['Accueil', 'Bibliothèque', 'Magasin', 'Compétition', 'Amis', 'Profil', 'Paramètres'],
    ],
    [
      'lists the calendar while it runs and counts the received requests',
      true,
      2,
      [
        'Accueil',
        'Bibliothèque',
        'Magasin',
        'Compétition',
        "Calendrier de l'avent",
        'Amis2',
        'Profil',
        'Paramètres',
      ],
    ],
  ])('%s', async (_, running, requests, labels) => {
    advent.running = running;
    await consoleAt('/console/home');
    const received = Array.from({ length: requests }, (_, i) => ({
      state: 2,
      user: { id: `r${String(i)}` },
    }));
    useNakamaState().friends = [
      ...received,
      { state: 0, user: { id: 'mutual' } },
      { state: 1, user: { id: 'sent' } },
    ];
    const wrapper = mountIn(ConsoleSideMenu);
    useConsoleShell().toggleMenu(true);
    await flushPromises();
    const sections = all('[data-menu-entry]').filter(
      (e) => !['exit-console', 'quit'].includes(e.dataset.menuEntry ?? ''),
    );
    expect(sections.map((e) => e.textContent.trim())).toEqual(labels);
    expect(one('[data-menu-entry="exit-console"]')?.textContent.trim()).toBe(
      'Quitter le mode console',
    );
    expect(one('[data-menu-entry="quit"]')?.textContent.trim()).toBe('Quitter Tavrix');
    expect(all('[aria-current="page"]').map((e) => e.dataset.menuEntry)).toEqual(['home']);
    wrapper.unmount();
  });

  it('closes on the current page’s entry without navigating, and goes to another', async () => {
    await consoleAt('/console/home');
    const push = vi.spyOn(router, 'push');
    const wrapper = mountIn(ConsoleSideMenu);
    const shell = useConsoleShell();
    shell.toggleMenu(true);
    await flushPromises();
    one('[data-menu-entry="home"]')?.click();
    await flushPromises();
    expect(shell.menuOpen).toBe(false);
    expect(push).not.toHaveBeenCalled();

    shell.toggleMenu(true);
    await flushPromises();
    one('[data-menu-entry="library"]')?.click();
    await flushPromises();
    expect(shell.menuOpen).toBe(false);
    expect(push.mock.calls).toEqual([[{ name: 'console-library' }]]);
    await vi.waitFor(() => {
      expect(router.currentRoute.value.name).toBe('console-library');
    }, slowMachine);
    wrapper.unmount();
  });

  it('leaves console mode', async () => {
    await consoleAt('/console/home');
    const setActive = vi.spyOn(useConsoleMode(), 'setActive').mockResolvedValue(undefined);
    const wrapper = mountIn(ConsoleSideMenu);
    const shell = useConsoleShell();
    shell.toggleMenu(true);
    await flushPromises();
    one('[data-menu-entry="exit-console"]')?.click();
    await flushPromises();
    expect(shell.menuOpen).toBe(false);
    expect(setActive).toHaveBeenCalledWith(false);
    wrapper.unmount();
  });

  it.each<[string, boolean, boolean]>([
    ['quits with code 0 once confirmed', true, true],
    ['stays when the confirmation is declined', false, false],
  ])('%s', async (_, answer, exits) => {
    await consoleAt('/console/home');
    const confirm = vi.fn(() => Promise.resolve(answer));
    setConfirmHandler(confirm);
    const wrapper = mountIn(ConsoleSideMenu);
    useConsoleShell().toggleMenu(true);
    await flushPromises();
    one('[data-menu-entry="quit"]')?.click();
    await flushPromises();
    expect(confirm).toHaveBeenCalledTimes(1);
    const [text, options] = confirm.mock.calls[0] as unknown as [string, ConfirmDialogOptions];
    expect(text).toBe('');
    expect(options.kind).toBe('warning');
    expect([worded(options.title ?? ''), worded(options.okLabel ?? '')]).toEqual([
      'Quitter Tavrix maintenant ?',
      'Quitter Tavrix',
    ]);
    const exitCalls = shim.calls.filter((c) => c.cmd === 'plugin:process|exit');
    expect(exitCalls).toEqual(exits ? [{ cmd: 'plugin:process|exit', args: { code: 0 } }] : []);
    wrapper.unmount();
  });
});

describe('the notification panel', () => {
  // Pushed oldest first, so the history holds the friend request first.
  function feed(withEntries: boolean) {
    vi.spyOn(sounds, 'playNotify').mockImplementation(() => undefined);
    const notifications = useConsoleNotifications();
    const action = vi.fn();
    const ids: Record<string, string> = {};
    if (withEntries) {
      ids['n1'] = String(notifications.push({ kind: 'success', message: 'Table installée' }));
      ids['n2'] = String(
        notifications.push({
          kind: 'info',
          message: 'bob veut être votre ami',
          actionLabel: 'Voir',
          action,
        }),
      );
    }
    return { notifications, action, ids };
  }

  it('marks everything read on opening and shows the history, newest first', async () => {
    await consoleAt('/console/home');
    const { notifications, ids } = feed(true);
    const [older, newer] = [ids['n1'] ?? '', ids['n2'] ?? ''];
    const wrapper = mountIn(ConsoleNotificationPanel);
    expect(notifications.unread).toBe(2);
    useConsoleShell().toggleNotifications(true);
    await flushPromises();
    expect(notifications.unread).toBe(0);
    expect(all('[data-notification]').map((e) => e.dataset.notification)).toEqual([newer, older]);
    expect(one(`[data-notification="${newer}"]`)?.textContent).toContain('Voir');
    expect(one(`[data-notification="${older}"]`)?.textContent).toContain('Table installée');
    expect(one(`[data-notification="${older}"]`)?.textContent).not.toContain('Voir');
    wrapper.unmount();
  });

  it.each<[string, string, boolean]>([
    ['closes and runs an entry with an action', 'n2', true],
    ['does nothing for an entry without one', 'n1', false],
  ])('%s', async (_, name, runs) => {
    await consoleAt('/console/home');
    const { action, ids } = feed(true);
    const wrapper = mountIn(ConsoleNotificationPanel);
    const shell = useConsoleShell();
    shell.toggleNotifications(true);
    await flushPromises();
    one(`[data-notification="${ids[name] ?? ''}"]`)?.click();
    await flushPromises();
    expect(action).toHaveBeenCalledTimes(runs ? 1 : 0);
    expect(shell.notificationsOpen).toBe(!runs);
    wrapper.unmount();
  });

  it('says so when there is nothing', async () => {
    await consoleAt('/console/home');
    feed(false);
    const wrapper = mountIn(ConsoleNotificationPanel);
    useConsoleShell().toggleNotifications(true);
    await flushPromises();
    expect(one('[data-notifications-empty]')?.textContent.trim()).toBe('Aucune notification');
    expect(all('[data-notification]')).toEqual([]);
    wrapper.unmount();
  });
});
