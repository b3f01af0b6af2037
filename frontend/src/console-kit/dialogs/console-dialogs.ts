// The console's queue of message and confirm dialogs: shown one at a time, first asked first.
import { defineStore } from 'pinia';
import { computed, shallowRef } from 'vue';
import type { Wording } from '../../i18n/notices';

type MessageKind = 'info' | 'success' | 'warning' | 'error';

interface ConfirmRequest {
  title: Wording;
  content?: string;
  confirmLabel?: Wording;
  danger?: boolean;
}

type QueuedDialog =
  | {
      id: number;
      type: 'message';
      kind: MessageKind;
      title: Wording;
      content: string;
      answer: () => void;
    }
  | ({ id: number; type: 'confirm'; answer: (value: boolean) => void } & ConfirmRequest);

export const useConsoleDialogs = defineStore('consoleDialogs', () => {
  const queue = shallowRef<QueuedDialog[]>([]);
  let counter = 0;

  const current = computed<QueuedDialog | null>(() => queue.value[0] ?? null);

  function append(item: QueuedDialog): void {
    queue.value = [...queue.value, item];
  }

  function showMessage(kind: MessageKind, title: Wording, content: string): Promise<void> {
    return new Promise((resolve) => {
      counter += 1;
      append({ id: counter, type: 'message', kind, title, content, answer: resolve });
    });
  }

  function confirm(request: ConfirmRequest): Promise<boolean> {
    return new Promise((resolve) => {
      counter += 1;
      append({ ...request, id: counter, type: 'confirm', answer: resolve });
    });
  }

  function answer(item: QueuedDialog, value: boolean): void {
    if (item.type === 'confirm') item.answer(value);
    else item.answer();
  }

  function resolveCurrent(value: boolean): void {
    const [first, ...rest] = queue.value;
    if (first === undefined) return;
    queue.value = rest;
    answer(first, value);
  }

  function clear(): void {
    const items = queue.value;
    queue.value = [];
    for (const item of items) answer(item, false);
  }

  return { queue, current, showMessage, confirm, resolveCurrent, clear };
});
