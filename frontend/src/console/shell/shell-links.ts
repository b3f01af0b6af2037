// What the shell shows from other parts of the console: the notification history and the
// backdrop artwork. The parts that own them hand them in; until then the shell shows none.
import { shallowRef } from 'vue';
import { confirmDialog } from '../../i18n/notices';

export interface ShellNotification {
  id: string;
  message: string;
  actionLabel?: string | null;
  hasAction: boolean;
  // Milliseconds since the epoch.
  createdAt: number;
}

export interface ShellNotificationFeed {
  readonly history: readonly ShellNotification[];
  readonly unread: number;
  markRead(): void;
  run(id: string): void;
}

const emptyFeed: ShellNotificationFeed = {
  history: [],
  unread: 0,
  markRead: () => undefined,
  run: () => undefined,
};

export const shellNotificationFeed = shallowRef<ShellNotificationFeed>(emptyFeed);
export const shellBackdropSource = shallowRef<() => string | null>(() => null);

export function setShellNotificationFeed(feed: ShellNotificationFeed | null): void {
  shellNotificationFeed.value = feed ?? emptyFeed;
}

export function setShellBackdropSource(source: (() => string | null) | null): void {
  shellBackdropSource.value = source ?? (() => null);
}

export interface ShellConfirmRequest {
  title: string;
  content?: string;
  confirmLabel?: string;
  danger?: boolean;
}

export type ShellConfirm = (request: ShellConfirmRequest) => Promise<boolean>;

const noticeConfirm: ShellConfirm = (request) =>
  confirmDialog(request.content ?? '', {
    title: request.title,
    ...(request.confirmLabel === undefined ? {} : { okLabel: request.confirmLabel }),
    ...(request.danger === true ? { kind: 'warning' as const } : {}),
  });

// The console's own confirmation dialog, once its dialogs are there.
export const shellConfirm = shallowRef<ShellConfirm>(noticeConfirm);

export function setShellConfirm(confirm: ShellConfirm | null): void {
  shellConfirm.value = confirm ?? noticeConfirm;
}
