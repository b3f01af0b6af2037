// The console's notifications: a history for the notification panel and a short stack of the
// newest ones on screen, each hidden after a while.
import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';
import { playNotify } from '../../ui/sounds';

export type NotificationKind = 'info' | 'success' | 'warning' | 'error';

export interface ConsoleNotification {
  id: number;
  kind: NotificationKind;
  message: string;
  actionLabel?: string;
  action?: () => void;
  createdAt: number;
}

interface NotificationRequest {
  kind: NotificationKind;
  message: string;
  actionLabel?: string;
  action?: () => void;
}

export const historyLimit = 30;
const visibleLimit = 3;
export const hideAfterMs = { withAction: 10_000, plain: 6_000 } as const;

export const useConsoleNotifications = defineStore('consoleNotifications', () => {
  const history = shallowRef<ConsoleNotification[]>([]);
  const visible = shallowRef<number[]>([]);
  const unread = ref(0);
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  let counter = 0;

  function cancelTimer(id: number): void {
    const timer = timers.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.delete(id);
  }

  function hide(id: number): void {
    visible.value = visible.value.filter((shown) => shown !== id);
    cancelTimer(id);
  }

  function push(request: NotificationRequest): number {
    counter += 1;
    const id = counter;
    const entry: ConsoleNotification = { ...request, id, createdAt: Date.now() };
    history.value = [entry, ...history.value].slice(0, historyLimit);
    const shown = [id, ...visible.value];
    for (const dropped of shown.slice(visibleLimit)) cancelTimer(dropped);
    visible.value = shown.slice(0, visibleLimit);
    unread.value += 1;
    const delay = entry.action === undefined ? hideAfterMs.plain : hideAfterMs.withAction;
    timers.set(
      id,
      setTimeout(() => {
        timers.delete(id);
        hide(id);
      }, delay),
    );
    playNotify();
    return id;
  }

  function entry(id: number): ConsoleNotification | undefined {
    return history.value.find((item) => item.id === id);
  }

  function runPrimaryAction(): boolean {
    for (const id of visible.value) {
      const action = entry(id)?.action;
      if (action === undefined) continue;
      hide(id);
      action();
      return true;
    }
    return false;
  }

  function run(id: number): void {
    const action = entry(id)?.action;
    if (action === undefined) return;
    hide(id);
    history.value = history.value.filter((item) => item.id !== id);
    action();
  }

  function markRead(): void {
    unread.value = 0;
  }

  return { history, visible, unread, push, hide, run, runPrimaryAction, markRead };
});
