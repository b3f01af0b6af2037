// Error, warning and success notices and confirmations: native dialogs, unless an
// interface (the console) takes them over with its own handler.
import { confirm, message } from '../native/dialog';
import { t } from './index';

export type NoticeKind = 'error' | 'warning' | 'success';
type NoticeHandler = (kind: NoticeKind, title: string, message: string) => void;

const titleKeys: Record<NoticeKind, string> = {
  error: 'dialogs.error',
  warning: 'dialogs.warning',
  success: 'dialogs.success',
};

let handler: NoticeHandler | null = null;

export function setNoticeHandler(next: NoticeHandler | null): void {
  handler = next;
}

async function notify(kind: NoticeKind, text: string): Promise<void> {
  const title = t(titleKeys[kind]);
  if (handler !== null) {
    handler(kind, title, text);
    return;
  }
  await message(text, { title, kind: kind === 'success' ? 'info' : kind });
}

export const notifyError = (text: string): Promise<void> => notify('error', text);
export const notifyWarning = (text: string): Promise<void> => notify('warning', text);
export const notifySuccess = (text: string): Promise<void> => notify('success', text);

// A text given as a function is worded again whenever it is shown, so an open dialog follows
// a change of language.
export type Wording = string | (() => string);

export function worded(text: Wording): string {
  return typeof text === 'function' ? text() : text;
}

export interface ConfirmDialogOptions {
  title?: Wording;
  okLabel?: Wording;
  cancelLabel?: string;
  kind?: 'info' | 'warning' | 'error';
}

type ConfirmHandler = (text: string, options: ConfirmDialogOptions) => Promise<boolean>;

let confirmHandler: ConfirmHandler | null = null;

// The console answers confirmations in its own dialogs, which a pad can reach.
export function setConfirmHandler(next: ConfirmHandler | null): void {
  confirmHandler = next;
}

export function confirmDialog(text: string, options: ConfirmDialogOptions = {}): Promise<boolean> {
  if (confirmHandler !== null) return confirmHandler(text, options);
  const { title, okLabel, ...rest } = options;
  return confirm(text, {
    ...rest,
    ...(title === undefined ? {} : { title: worded(title) }),
    okLabel: okLabel === undefined ? 'Ok' : worded(okLabel),
    cancelLabel: options.cancelLabel ?? 'Cancel',
  });
}
