import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { defineComponent, h, ref } from 'vue';
import { i18n, setI18nLocale } from '../../i18n';
import { useConsoleActionRegistry } from '../action-registry';
import ConsoleFocusable from '../ConsoleFocusable.vue';
import ConsoleFocusZone from '../ConsoleFocusZone.vue';
import { useConsoleFocus } from '../focus';
import * as sounds from '../../ui/sounds';
import ConsoleDialog from './ConsoleDialog.vue';
import ConsoleDialogAction from './ConsoleDialogAction.vue';
import ConsoleMessageDialog from './ConsoleMessageDialog.vue';
import ConsoleNotificationStack from './ConsoleNotificationStack.vue';
import { useConsoleDialogs } from './console-dialogs';
import { hideAfterMs, historyLimit, useConsoleNotifications } from './console-notifications';

let pinia: Pinia;

beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
  vi.spyOn(sounds, 'playError').mockImplementation(() => undefined);
  vi.spyOn(sounds, 'playBack').mockImplementation(() => undefined);
  vi.spyOn(sounds, 'playNotify').mockImplementation(() => undefined);
});

afterEach(() => {
  document.body.innerHTML = '';
  setI18nLocale('fr');
});

type Step =
  | { ask: 'confirm'; title: string }
  | { ask: 'message'; title: string }
  | { answer: boolean }
  | { clear: true };

describe('the console dialog queue', () => {
  it.each<{ name: string; steps: Step[]; answers: (string | boolean)[]; left: string[] }>([
    {
      name: 'shows two confirms one after the other, the second once the first is answered',
      steps: [{ ask: 'confirm', title: 'A' }, { ask: 'confirm', title: 'B' }, { answer: true }],
      answers: ['A:true'],
      left: ['B'],
    },
    {
      name: 'answers a message whatever the value',
      steps: [{ ask: 'message', title: 'M' }, { answer: false }],
      answers: ['M:done'],
      left: [],
    },
    {
      name: 'answers every queued item on clear, a confirm with false',
      steps: [
        { ask: 'confirm', title: 'A' },
        { ask: 'message', title: 'M' },
        { ask: 'confirm', title: 'B' },
        { clear: true },
      ],
      answers: ['A:false', 'M:done', 'B:false'],
      left: [],
    },
    {
      name: 'does nothing when nothing is queued',
      steps: [{ answer: true }],
      answers: [],
      left: [],
    },
  ])('$name', async ({ steps, answers, left }) => {
    const dialogs = useConsoleDialogs();
    const seen: (string | boolean)[] = [];
    for (const step of steps) {
      if ('ask' in step && step.ask === 'confirm') {
        void dialogs
          .confirm({ title: step.title })
          .then((v) => seen.push(`${step.title}:${String(v)}`));
      } else if ('ask' in step) {
        void dialogs
          .showMessage('info', step.title, '')
          .then(() => seen.push(`${step.title}:done`));
      } else if ('answer' in step) {
        dialogs.resolveCurrent(step.answer);
      } else {
        dialogs.clear();
      }
    }
    await flushPromises();
    expect(seen).toEqual(answers);
    expect(dialogs.queue.map((item) => item.title)).toEqual(left);
    expect(dialogs.current?.title ?? null).toBe(left[0] ?? null);
  });
});

describe('console notifications', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('keeps three on screen, newest first, and every one in the history with the unread count', () => {
    const notifications = useConsoleNotifications();
    const ids = ['one', 'two', 'three', 'four'].map((message) =>
      notifications.push({ kind: 'info', message }),
    );
    expect(notifications.visible).toEqual([ids[3], ids[2], ids[1]]);
    expect(notifications.history.map((n) => n.message)).toEqual(['four', 'three', 'two', 'one']);
    expect(notifications.unread).toBe(4);
    expect(sounds.playNotify).toHaveBeenCalledTimes(4);
    notifications.markRead();
    expect(notifications.unread).toBe(0);
    // The one pushed off keeps no timer that could hide a later one.
    vi.advanceTimersByTime(hideAfterMs.plain);
    expect(notifications.visible).toEqual([]);
    expect(notifications.history).toHaveLength(4);
  });

  it.each([
    { name: 'with an action', action: true, after: 10_000 },
    { name: 'without an action', action: false, after: 6_000 },
  ])('hides one $name after $after ms', ({ action, after }) => {
    const notifications = useConsoleNotifications();
    const id = notifications.push({
      kind: 'success',
      message: 'done',
      ...(action ? { actionLabel: 'Voir', action: () => undefined } : {}),
    });
    vi.advanceTimersByTime(after - 1);
    expect(notifications.visible).toEqual([id]);
    vi.advanceTimersByTime(1);
    expect(notifications.visible).toEqual([]);
    expect(notifications.history.map((n) => n.id)).toEqual([id]);
  });

  it('runs the newest visible one that has an action as the primary action', () => {
    const notifications = useConsoleNotifications();
    const runs: string[] = [];
    const older = notifications.push({
      kind: 'info',
      message: 'a',
      actionLabel: 'A',
      action: () => runs.push('a'),
    });
    const newer = notifications.push({
      kind: 'info',
      message: 'b',
      actionLabel: 'B',
      action: () => runs.push('b'),
    });
    notifications.push({ kind: 'info', message: 'plain' });
    expect(notifications.runPrimaryAction()).toBe(true);
    expect(runs).toEqual(['b']);
    expect(notifications.visible).not.toContain(newer);
    expect(notifications.history.some((n) => n.id === newer)).toBe(true);
    expect(notifications.runPrimaryAction()).toBe(true);
    expect(runs).toEqual(['b', 'a']);
    expect(notifications.visible).not.toContain(older);
    expect(notifications.runPrimaryAction()).toBe(false);
  });

  it('runs a history entry by id, which leaves the history; one without action stays', () => {
    const notifications = useConsoleNotifications();
    const runs: string[] = [];
    const plain = notifications.push({ kind: 'warning', message: 'plain' });
    const acting = notifications.push({ kind: 'info', message: 'x', action: () => runs.push('x') });
    notifications.run(plain);
    notifications.run(acting);
    expect(runs).toEqual(['x']);
    expect(notifications.history.map((n) => n.id)).toEqual([plain]);
    expect(notifications.visible).toEqual([plain]);
  });

  it(`keeps the ${String(historyLimit)} newest in the history`, () => {
    const notifications = useConsoleNotifications();
    for (let i = 0; i < historyLimit + 5; i += 1) {
      notifications.push({ kind: 'info', message: String(i) });
    }
    expect(notifications.history).toHaveLength(historyLimit);
    expect(notifications.history[0]?.message).toBe(String(historyLimit + 4));
    expect(notifications.history.at(-1)?.message).toBe('5');
  });

  it('shows the icon by kind and the Y action only on the newest one with an action', async () => {
    const notifications = useConsoleNotifications();
    notifications.push({
      kind: 'error',
      message: 'old',
      actionLabel: 'Old',
      action: () => undefined,
    });
    notifications.push({
      kind: 'success',
      message: 'new',
      actionLabel: 'Voir',
      action: () => undefined,
    });
    notifications.push({ kind: 'warning', message: 'plain' });
    const wrapper = mount(ConsoleNotificationStack, { global: { plugins: [pinia, i18n] } });
    await flushPromises();
    const rows = wrapper.findAll('[data-notification]');
    expect(
      rows.map((r) => [r.attributes('data-kind'), r.find('[data-notification-message]').text()]),
    ).toEqual([
      ['warning', 'plain'],
      ['success', 'new'],
      ['error', 'old'],
    ]);
    expect(rows.map((r) => r.find('[data-notification-action]').exists())).toEqual([
      false,
      true,
      false,
    ]);
    expect(rows[1]?.find('[data-notification-action]').text()).toBe('Voir');
    expect(rows[1]?.find('[data-action-icon="y"]').exists()).toBe(true);
  });
});

function buttons(): { answer: string; text: string; variant: string }[] {
  return Array.from(document.querySelectorAll<HTMLElement>('[data-dialog-answer]')).map((el) => ({
    answer: el.dataset['dialogAnswer'] ?? '',
    text: el.textContent.trim(),
    variant: el.dataset['variant'] ?? '',
  }));
}

describe('the console message dialog', () => {
  const mountDialog = async () => {
    useConsoleFocus().setPageScope('page-t', '/console/home');
    const wrapper = mount(ConsoleMessageDialog, {
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    return wrapper;
  };

  it('shows queued confirms one by one; Back answers false and the focus starts on the first button', async () => {
    const dialogs = useConsoleDialogs();
    const answers: boolean[] = [];
    void dialogs
      .confirm({ title: 'Quitter ?', confirmLabel: 'Quitter Tavrix', danger: true })
      .then((v) => answers.push(v));
    void dialogs
      .confirm({ title: 'Encore ?', content: 'Deux lignes' })
      .then((v) => answers.push(v));
    await mountDialog();
    expect(document.querySelector('[data-dialog-title]')?.textContent).toBe('Quitter ?');
    expect(document.querySelector('[data-dialog-content]')).toBeNull();
    expect(document.querySelector('[data-console-dialog]')?.getAttribute('data-tone')).toBe(
      'neutral',
    );
    expect(buttons()).toEqual([
      { answer: 'cancel', text: 'Annuler', variant: 'secondary' },
      { answer: 'confirm', text: 'Quitter Tavrix', variant: 'danger' },
    ]);
    expect(document.activeElement?.getAttribute('data-dialog-answer')).toBe('cancel');
    expect(useConsoleActionRegistry().hints).toEqual([{ action: 'back', label: 'Fermer' }]);

    expect(useConsoleActionRegistry().dispatch('back')).toBe(true);
    await flushPromises();
    expect(answers).toEqual([false]);
    expect(sounds.playBack).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-dialog-title]')?.textContent).toBe('Encore ?');
    expect(document.querySelector('[data-dialog-content]')?.textContent).toBe('Deux lignes');
    expect(buttons().map((b) => [b.text, b.variant])).toEqual([
      ['Annuler', 'secondary'],
      ['Confirmer', 'primary'],
    ]);
    await flushPromises();
    expect(document.activeElement?.getAttribute('data-dialog-answer')).toBe('cancel');
    (document.querySelector('[data-dialog-answer="confirm"]') as HTMLElement).click();
    await flushPromises();
    expect(answers).toEqual([false, true]);
    expect(document.querySelector('[data-console-dialog]')).toBeNull();
    expect(useConsoleFocus().hasModal).toBe(false);
  });

  it.each([
    { kind: 'error', sound: 1 },
    { kind: 'warning', sound: 0 },
    { kind: 'success', sound: 0 },
  ] as const)(
    'shows a $kind message with its tone and OK, and the error sound only for errors',
    async ({ kind, sound }) => {
      setI18nLocale('en');
      const dialogs = useConsoleDialogs();
      let answered = false;
      void dialogs.showMessage(kind, 'Title', 'Body').then(() => {
        answered = true;
      });
      await mountDialog();
      expect(document.querySelector('[data-console-dialog]')?.getAttribute('data-tone')).toBe(kind);
      expect(buttons()).toEqual([{ answer: 'ok', text: 'OK', variant: 'primary' }]);
      expect(sounds.playError).toHaveBeenCalledTimes(sound);
      (document.querySelector('[data-dialog-answer="ok"]') as HTMLElement).click();
      await flushPromises();
      expect(answered).toBe(true);
    },
  );
});

describe('the console modal', () => {
  const Host = defineComponent({
    props: { blocking: { type: Boolean, default: false } },
    emits: ['close'],
    setup(props, { emit }) {
      const open = ref(true);
      return () =>
        h(
          ConsoleDialog,
          {
            open: open.value,
            title: 'Installation',
            blocking: props.blocking,
            onClose: () => {
              emit('close');
              open.value = false;
            },
          },
          { default: () => 'body', actions: () => h(ConsoleDialogAction, () => 'Fermer') },
        );
    },
  });

  it.each([
    { via: 'back', blocking: false, closes: 1, hints: [{ action: 'back', label: 'Fermer' }] },
    { via: 'scrim', blocking: false, closes: 1, hints: [{ action: 'back', label: 'Fermer' }] },
    { via: 'back', blocking: true, closes: 0, hints: [] },
    { via: 'scrim', blocking: true, closes: 0, hints: [] },
  ])('with blocking $blocking answers the $via', async ({ via, blocking, closes, hints }) => {
    const focus = useConsoleFocus();
    focus.setPageScope('page-m', '/console/home');
    const wrapper = mount(Host, {
      props: { blocking },
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    const registry = useConsoleActionRegistry();
    expect(focus.hasModal).toBe(true);
    expect(registry.hints).toEqual(hints);
    // The modal's Back exists either way, so the page's default never runs.
    if (via === 'back') expect(registry.dispatch('back')).toBe(true);
    else (document.querySelector('[data-console-scrim]') as HTMLElement).click();
    await flushPromises();
    expect(wrapper.emitted('close')?.length ?? 0).toBe(closes);
    expect(sounds.playBack).toHaveBeenCalledTimes(closes);
    expect(focus.hasModal).toBe(closes === 0);
    wrapper.unmount();
    expect(focus.hasModal).toBe(false);
    expect(registry.entries).toEqual([]);
  });
});

describe('the dialog scroll body', () => {
  it.each([
    { scrollHeight: 500, clientHeight: 200, items: false, scrolls: true },
    { scrollHeight: 204, clientHeight: 200, items: false, scrolls: false },
    // Rows to focus: up and down move the focus through them and to the buttons.
    { scrollHeight: 500, clientHeight: 200, items: true, scrolls: false },
  ])(
    'with $scrollHeight px of content in $clientHeight px (rows: $items) takes up and down: $scrolls',
    async ({ scrollHeight, clientHeight, items, scrolls }) => {
      vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockReturnValue(scrollHeight);
      vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(clientHeight);
      const scrolled: unknown[] = [];
      const scrollBy = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'scrollBy');
      onTestFinished(() => {
        if (scrollBy) Object.defineProperty(HTMLElement.prototype, 'scrollBy', scrollBy);
        else Reflect.deleteProperty(HTMLElement.prototype, 'scrollBy');
      });
      HTMLElement.prototype.scrollBy = function (options?: ScrollToOptions | number) {
        scrolled.push(options);
      };
      useConsoleFocus().setPageScope('page-s', '/console/home');
      mount(ConsoleDialog, {
        props: { open: true, title: 'Long' },
        slots: {
          default: () =>
            items
              ? h(ConsoleFocusZone, { name: 'rows', kind: 'column' }, () =>
                  ['A', 'B'].map((name) => h(ConsoleFocusable, { key: name }, () => name)),
                )
              : h('p', 'text'),
          actions: () => h(ConsoleDialogAction, () => 'OK'),
        },
        global: { plugins: [pinia, i18n] },
        attachTo: document.body,
      });
      await flushPromises();
      const registry = useConsoleActionRegistry();
      expect([registry.has('up'), registry.has('down')]).toEqual([scrolls, scrolls]);
      expect(registry.dispatch('down')).toBe(scrolls);
      expect(registry.dispatch('up')).toBe(scrolls);
      expect(scrolled).toEqual(
        scrolls
          ? [
              { top: clientHeight * 0.4, behavior: 'smooth' },
              { top: -clientHeight * 0.4, behavior: 'smooth' },
            ]
          : [],
      );
    },
  );

  it('scrolls a row focused below its visible part into view', async () => {
    const boxes: Record<string, { top: number; bottom: number }> = {
      body: { top: 100, bottom: 300 },
      A: { top: 120, bottom: 170 },
      B: { top: 350, bottom: 400 },
    };
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      const key = this.classList.contains('c-scroll-body') ? 'body' : this.textContent;
      const box = boxes[key] ?? { top: 0, bottom: 0 };
      return {
        ...box,
        left: 0,
        right: 100,
        x: 0,
        y: box.top,
        width: 100,
        height: box.bottom - box.top,
        toJSON: () => box,
      };
    });
    const scrolled: unknown[] = [];
    const scrollBy = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'scrollBy');
    onTestFinished(() => {
      if (scrollBy) Object.defineProperty(HTMLElement.prototype, 'scrollBy', scrollBy);
      else Reflect.deleteProperty(HTMLElement.prototype, 'scrollBy');
    });
    HTMLElement.prototype.scrollBy = function (options?: ScrollToOptions | number) {
      if (this.classList.contains('c-scroll-body')) scrolled.push(options);
    };
    const focus = useConsoleFocus();
    focus.setPageScope('page-f', '/console/home');
    mount(ConsoleDialog, {
      props: { open: true, title: 'Rows', preferredZone: 'rows' },
      slots: {
        default: () =>
          h(ConsoleFocusZone, { name: 'rows', kind: 'column', enter: 'first' }, () =>
            ['A', 'B'].map((name) => h(ConsoleFocusable, { key: name }, () => name)),
          ),
        actions: () => h(ConsoleDialogAction, () => 'OK'),
      },
      global: { plugins: [pinia, i18n] },
      attachTo: document.body,
    });
    await flushPromises();
    expect(focus.focusedEl?.textContent).toBe('A');
    expect(scrolled).toEqual([]);
    focus.move('down');
    await flushPromises();
    expect(focus.focusedEl?.textContent).toBe('B');
    expect(scrolled).toEqual([{ top: 100, behavior: 'smooth' }]);
  });
});
