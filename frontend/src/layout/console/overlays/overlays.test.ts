import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { createMemoryHistory, createRouter, type Router } from 'vue-router';
import { api } from '../../../api/client';
import { i18n, setI18nLocale } from '../../../i18n';
import { confirmDialog, notifyError, notifySuccess, notifyWarning } from '../../../i18n/notices';
import {
  installQueue,
  onInstallEvent,
  useInstallSession,
  useTableInstallPrompt,
} from '../../../install';
import { resetTableInstallPromptForTests } from '../../../install/table-install-prompt';
import type { InstalledTable } from '../../../app-state/installation-manifest';
import { useSoloPlay } from '../../../play';
import { useAppState } from '../../../app-state/app-state';
import { useInputBlock } from '../../../gamepad/input-block';
import { createFakeShim, type FakeShim } from '../../../native/fake-shim';
import { toast, type Friend } from '../../../online';
import { useConsoleActionRegistry } from '../../../console-kit/action-registry';
import { useConsoleFocus } from '../../../console-kit/focus';
import * as sounds from '../../../ui/sounds';
import { useConsoleDialogs } from '../../../console-kit/dialogs/console-dialogs';
import { useConsoleNotifications } from '../../../console-kit/dialogs/console-notifications';
import { useVirtualKeyboard } from '../../../console-kit/keyboard/virtual-keyboard';
import ConsoleHintBar from '../../../console-kit/ConsoleHintBar.vue';
import ConsoleInstallDialog from './ConsoleInstallDialog.vue';
import ConsoleLaunchOverlay from './ConsoleLaunchOverlay.vue';
import ConsoleTableInstallPrompt from './ConsoleTableInstallPrompt.vue';
import ConsoleOverlayHost from './ConsoleOverlayHost.vue';
import { newRequests, watchFriendRequests, type FriendListView } from './friend-requests';
import { redirectToConsole } from './redirects';
import { slowMachine } from '../../../test/wait';

let pinia: Pinia;
let shim: FakeShim;

const nativeDialogs = () => shim.calls.filter((call) => call.cmd.startsWith('plugin:dialog|'));

beforeEach(() => {
  shim = createFakeShim(() => Promise.resolve(true));
  vi.stubGlobal('__TAVRIX__', shim);
  pinia = createPinia();
  setActivePinia(pinia);
  vi.spyOn(sounds, 'playError').mockImplementation(() => undefined);
  vi.spyOn(sounds, 'playNotify').mockImplementation(() => undefined);
  vi.spyOn(sounds, 'playBack').mockImplementation(() => undefined);
});

afterEach(() => {
  document.body.innerHTML = '';
  setI18nLocale('fr');
  installQueue.running.value = null;
  installQueue.state.value = 'initializing';
  installQueue.progress.value = null;
  installQueue.failed.value = false;
  installQueue.installed.value = null;
});

describe('the redirection to the console', () => {
  it.each([
    { notice: notifyError, kind: 'error', title: 'Erreur' },
    { notice: notifyWarning, kind: 'warning', title: 'Avertissement' },
    { notice: notifySuccess, kind: 'success', title: 'Succès' },
  ])('shows a $kind notice as a console message titled $title', async ({ notice, kind, title }) => {
    const restore = redirectToConsole();
    await notice('Le disque est plein.');
    const current = useConsoleDialogs().current;
    expect(current).toMatchObject({
      type: 'message',
      kind,
      title,
      content: 'Le disque est plein.',
    });
    expect(nativeDialogs()).toEqual([]);
    restore();
  });

  it.each([
    {
      name: 'a titled warning',
      options: { title: 'Réinitialiser ?', okLabel: 'Réinitialiser', kind: 'warning' as const },
      expected: {
        title: 'Réinitialiser ?',
        content: 'Tout est effacé.',
        confirmLabel: 'Réinitialiser',
        danger: true,
      },
    },
    {
      name: 'an untitled one',
      options: {},
      expected: { title: 'Tout est effacé.', danger: false },
    },
  ])(
    'asks $name as a console confirm and answers with its choice',
    async ({ options, expected }) => {
      const restore = redirectToConsole();
      const answer = confirmDialog('Tout est effacé.', options);
      const dialogs = useConsoleDialogs();
      expect(dialogs.current).toMatchObject({ type: 'confirm', ...expected });
      if (!('content' in expected)) expect(dialogs.current).not.toHaveProperty('content');
      dialogs.resolveCurrent(true);
      expect(await answer).toBe(true);
      expect(nativeDialogs()).toEqual([]);
      restore();
    },
  );

  it('turns toasts into notifications whose action is the toast action', () => {
    const restore = redirectToConsole();
    const clicks: string[] = [];
    toast.info('Ada vous invite à un match', {
      action: { label: 'Rejoindre', onClick: () => clicks.push('join') },
    });
    toast.error('Invitation refusée');
    const notifications = useConsoleNotifications();
    expect(notifications.history.map((n) => [n.kind, n.message, n.actionLabel])).toEqual([
      ['error', 'Invitation refusée', undefined],
      ['info', 'Ada vous invite à un match', 'Rejoindre'],
    ]);
    expect(notifications.runPrimaryAction()).toBe(true);
    expect(clicks).toEqual(['join']);
    restore();
  });

  it('puts the native dialogs back and answers what is still queued with false', async () => {
    const restore = redirectToConsole();
    const pending = confirmDialog('Quitter ?');
    restore();
    expect(await pending).toBe(false);
    expect(useConsoleDialogs().queue).toEqual([]);
    await notifyError('Plus de console');
    expect(
      nativeDialogs().map((call) => [call.cmd, call.args?.['title'], call.args?.['message']]),
    ).toEqual([['plugin:dialog|message', 'Erreur', 'Plus de console']]);
  });
});

const friend = (id: string, state: number, username?: string): Friend => ({
  state,
  user: { id, ...(username === undefined ? {} : { username }) },
});

describe('new friend requests', () => {
  it.each([
    {
      name: 'the first look records only',
      recorded: null,
      friends: [friend('a', 2, 'ada')],
      fresh: [],
    },
    {
      name: 'a new received request is fresh, with "?" for a missing name',
      recorded: ['a'],
      friends: [friend('a', 2, 'ada'), friend('b', 2)],
      fresh: [{ id: 'b', name: '?' }],
    },
    {
      name: 'friends, sent requests and blocked users are not requests',
      recorded: [],
      friends: [friend('c', 0, 'cy'), friend('d', 1, 'di'), friend('e', 3, 'ed')],
      fresh: [],
    },
    {
      name: 'a request withdrawn then sent again is fresh again',
      recorded: [],
      friends: [friend('a', 2, 'ada')],
      fresh: [{ id: 'a', name: 'ada' }],
    },
  ])('$name', ({ recorded, friends, fresh }) => {
    expect(newRequests(recorded === null ? null : new Set(recorded), friends).fresh).toEqual(fresh);
  });

  it('notifies once per request received after the first loaded list, and starts over for another user', async () => {
    const view = ref<FriendListView>({
      friends: [],
      connected: false,
      loading: false,
      userId: 'u1',
    });
    const seen: string[] = [];
    const stop = watchFriendRequests(
      () => view.value,
      (request) => seen.push(request.name),
    );
    const set = async (patch: Partial<FriendListView>) => {
      view.value = { ...view.value, ...patch };
      await nextTick();
    };
    await set({ connected: true, loading: true });
    await set({ loading: false, friends: [friend('a', 2, 'ada')] });
    expect(seen).toEqual([]);
    await set({ loading: true });
    await set({ loading: false, friends: [friend('a', 2, 'ada'), friend('b', 2, 'bob')] });
    await set({ friends: [friend('a', 2, 'ada'), friend('b', 2, 'bob')] });
    expect(seen).toEqual(['bob']);
    await set({ userId: 'u2', friends: [friend('z', 2, 'zoe')] });
    expect(seen).toEqual(['bob']);
    stop();
  });
});

function consoleRouter(): Router {
  const empty = defineComponent({ render: () => h('div') });
  return createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/console/home', name: 'console-home', component: empty },
      { path: '/console/friends', name: 'console-friends', component: empty },
    ],
  });
}

describe('the console overlay host', () => {
  it('shows an error from anywhere as a console dialog with the error sound, and answers open confirms false once gone', async () => {
    const router = consoleRouter();
    await router.push('/console/home');
    useConsoleFocus().setPageScope('page-h', '/console/home');
    const wrapper = mount(ConsoleOverlayHost, {
      global: { plugins: [pinia, i18n, router] },
      attachTo: document.body,
    });
    await flushPromises();
    void notifyError('La table est introuvable.');
    const first = confirmDialog('Quitter ?', { title: 'Quitter Tavrix maintenant ?' });
    const second = confirmDialog('Encore ?');
    await flushPromises();
    expect(document.querySelector('[data-dialog-title]')?.textContent).toBe('Erreur');
    expect(document.querySelector('[data-dialog-content]')?.textContent).toBe(
      'La table est introuvable.',
    );
    expect(sounds.playError).toHaveBeenCalledTimes(1);
    expect(nativeDialogs()).toEqual([]);
    useConsoleActionRegistry().dispatch('back');
    await flushPromises();
    expect(document.querySelector('[data-dialog-title]')?.textContent).toBe(
      'Quitter Tavrix maintenant ?',
    );
    wrapper.unmount();
    expect(await first).toBe(false);
    expect(await second).toBe(false);
    expect(useConsoleFocus().hasModal).toBe(false);
  });
});

describe('the console install dialog', () => {
  const mountInstall = async () => {
    useConsoleFocus().setPageScope('page-i', '/console/home');
    const session = useInstallSession();
    session.open = true;
    const wrapper = mount(ConsoleInstallDialog, {
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    return { wrapper, session };
  };
  const actions = () =>
    Array.from(document.querySelectorAll<HTMLElement>('[data-console-dialog] [data-action]')).map(
      (el) => el.dataset['action'],
    );

  it('cannot be closed with Back while the install runs, and shows its progress', async () => {
    installQueue.running.value = '12';
    installQueue.state.value = 'fetchingInfo';
    const { session } = await mountInstall();
    const bar = () => document.querySelector<HTMLElement>('[role="progressbar"]');
    expect(document.querySelector('[data-dialog-title]')?.textContent).toBe('Installation');
    expect(bar()?.dataset['indeterminate']).toBe('true');
    expect(document.querySelector('[data-install-progress]')).toBeNull();
    expect(useConsoleActionRegistry().hints).toEqual([]);
    useConsoleActionRegistry().dispatch('back');
    await flushPromises();
    expect(session.open).toBe(true);
    expect(actions()).toEqual([]);

    installQueue.state.value = 'downloading';
    installQueue.progress.value = 42.4;
    await flushPromises();
    expect(bar()?.dataset['indeterminate']).toBe('false');
    expect(bar()?.querySelector<HTMLElement>('.c-install-fill')?.style.width).toBe('42%');
    expect(document.querySelector('[data-install-progress]')?.textContent.trim()).toBe('42%');
  });

  it('shows no select or back hint while the install runs, and both once it has ended', async () => {
    installQueue.running.value = '12';
    installQueue.state.value = 'downloading';
    const { wrapper, session } = await mountInstall();
    const bar = mount(ConsoleHintBar, {
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    const shown = () =>
      Array.from(document.querySelectorAll<HTMLElement>('[data-hint-bar] [data-hint]')).map(
        (hint) => `${hint.dataset['hint'] ?? ''}:${hint.textContent.trim()}`,
      );
    expect(shown()).toEqual(['menu:Menu']);

    installQueue.running.value = null;
    installQueue.state.value = 'success';
    await vi.waitFor(() => {
      expect(shown()).toEqual(['menu:Menu', 'confirm:Sélectionner', 'back:Fermer']);
    }, slowMachine);
    expect(session.busy).toBe(false);
    bar.unmount();
    wrapper.unmount();
  });

  it.each([
    {
      outcome: 'success',
      code: 'afm',
      tone: 'neutral',
      offered: ['close-install', 'play-installed'],
    },
    { outcome: 'success', code: null, tone: 'neutral', offered: ['close-install'] },
    { outcome: 'failure', code: null, tone: 'error', offered: ['close-install'] },
  ])(
    'after a $outcome with table code $code offers $offered',
    async ({ outcome, code, tone, offered }) => {
      installQueue.running.value = null;
      installQueue.state.value = outcome === 'success' ? 'success' : 'installFailed';
      installQueue.failed.value = outcome !== 'success';
      installQueue.installed.value = code === null ? null : ({ packageCode: code } as never);
      const { session } = await mountInstall();
      expect(document.querySelector('[data-console-dialog]')?.getAttribute('data-tone')).toBe(tone);
      expect(actions()).toEqual(offered);
      expect(document.querySelector('[role="progressbar"]')).toBeNull();
      useConsoleActionRegistry().dispatch('back');
      await flushPromises();
      expect(session.open).toBe(false);
    },
  );
});

describe('the console install prompt', () => {
  afterEach(() => {
    resetTableInstallPromptForTests();
  });

  async function openPrompt() {
    useConsoleFocus().setPageScope('page-p', '/console/home');
    const answer = useTableInstallPrompt().promptInstallTable('mm', {
      tableName: 'Medieval Madness',
    });
    mount(ConsoleTableInstallPrompt, {
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    return { answer };
  }

  it('names the table, offers Not now and Install, and Back dismisses', async () => {
    setI18nLocale('en');
    const { answer } = await openPrompt();
    expect(document.querySelector('[data-dialog-title]')?.textContent).toBe('Table not installed');
    expect(document.querySelector('[data-prompt-table]')?.textContent).toBe('Medieval Madness');
    expect(
      Array.from(document.querySelectorAll<HTMLElement>('[data-console-dialog] [data-action]')).map(
        (el) => [el.dataset['action'], el.textContent.trim()],
      ),
    ).toEqual([
      ['install-later', 'Not now'],
      ['install-now', 'Install'],
    ]);
    expect(document.activeElement?.getAttribute('data-action')).toBe('install-later');
    useConsoleActionRegistry().dispatch('back');
    expect(await answer).toBe('declined');
    await flushPromises();
    expect(document.querySelector('[data-console-dialog]')).toBeNull();
  });

  it('asks for the install of the catalogue entry on Install', async () => {
    vi.spyOn(api, 'call').mockResolvedValue({
      data: [{ id: 13, code: 'mm', name: 'Medieval Madness' }],
    });
    const requested: string[] = [];
    const stop = onInstallEvent('gameInstallRequested', (id) => requested.push(id));
    void openPrompt();
    (document.querySelector('[data-action="install-now"]') as HTMLElement).click();
    await vi.waitFor(() => {
      expect(requested).toEqual(['13']);
    }, slowMachine);
    await flushPromises();
    expect(document.querySelector('[data-console-dialog]')).toBeNull();
    stop();
  });
});

describe('the console launch overlay', () => {
  const installed = { code: 'afm', name: 'Attack From Mars', image: '' } as InstalledTable;

  it.each([
    {
      starting: true,
      inPlay: false,
      code: 'afm',
      shown: 'starting',
      text: 'Lancement de Attack From Mars…',
    },
    { starting: false, inPlay: true, code: 'afm', shown: 'in-play', text: 'Bonne partie !' },
    { starting: true, inPlay: false, code: 'zzz', shown: null, text: null },
    { starting: false, inPlay: false, code: 'afm', shown: null, text: null },
  ])(
    'with starting $starting, in play $inPlay on $code shows $shown',
    async ({ starting, inPlay, code, shown, text }) => {
      useAppState().installationManifest = [installed];
      const solo = useSoloPlay();
      solo.isSessionStarting = starting;
      solo.isInPlay = inPlay;
      solo.currentTableCode = code;
      mount(ConsoleLaunchOverlay, { global: { plugins: [pinia, i18n] }, attachTo: document.body });
      await flushPromises();
      const overlay = document.querySelector<HTMLElement>('[data-console-launch]');
      expect(overlay?.dataset['phase'] ?? null).toBe(shown);
      expect(overlay?.querySelector('[data-launch-text]')?.textContent.trim() ?? null).toBe(text);
    },
  );

  it('shows the virtual keyboard while a request is open, and not once the host is gone', async () => {
    const router = consoleRouter();
    await router.push('/console/home');
    const wrapper = mount(ConsoleOverlayHost, { global: { plugins: [pinia, i18n, router] } });
    const keyboard = useVirtualKeyboard();
    const answer = keyboard.open({ title: 'Trouver un joueur', initial: 'ab', layout: 'text' });
    await flushPromises();
    expect(document.body.querySelector('[data-vk-value]')?.textContent).toContain('ab');
    keyboard.submit();
    await expect(answer).resolves.toBe('ab');
    await flushPromises();
    expect(document.body.querySelector('[data-vk-value]')).toBeNull();
    void keyboard.open({ title: 'Encore', layout: 'text' });
    wrapper.unmount();
    await flushPromises();
    expect(document.body.querySelector('[data-vk-value]')).toBeNull();
    keyboard.cancel();
  });

  it('refuses console input while a solo game starts or runs, for as long as the host is mounted', async () => {
    const block = vi.spyOn(useInputBlock(), 'blockWhile');
    const router = consoleRouter();
    await router.push('/console/home');
    const wrapper = mount(ConsoleOverlayHost, { global: { plugins: [pinia, i18n, router] } });
    await flushPromises();
    const test = block.mock.calls[0]?.[0];
    const unblock = block.mock.results[0]?.value as () => void;
    expect(test?.()).toBe(false);
    useSoloPlay().isSessionStarting = true;
    expect(test?.()).toBe(true);
    useSoloPlay().isSessionStarting = false;
    useSoloPlay().isInPlay = true;
    expect(test?.()).toBe(true);
    expect(unblock).toBeTypeOf('function');
    wrapper.unmount();
  });
});
