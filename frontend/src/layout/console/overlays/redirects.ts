// While the console is shown, the application's toasts become console notifications and its
// notices and confirmations console dialogs: nothing opens that a pad cannot answer.
import { t } from '../../../i18n';
import { setConfirmHandler, setNoticeHandler, type NoticeKind } from '../../../i18n/notices';
import { setToastHandler } from '../../../online';
import { useConsoleDialogs } from '../../../console-kit/dialogs/console-dialogs';
import { useConsoleNotifications } from '../../../console-kit/dialogs/console-notifications';

const titleKeys: Record<NoticeKind, string> = {
  error: 'console.dialogs.titles.error',
  warning: 'console.dialogs.titles.warning',
  success: 'console.dialogs.titles.success',
};

// Returns the function that puts the desktop toasts and native dialogs back.
export function redirectToConsole(): () => void {
  const dialogs = useConsoleDialogs();
  const notifications = useConsoleNotifications();

  setToastHandler((kind, message, options) => {
    const action = options.action;
    notifications.push({
      kind,
      message,
      ...(action === undefined
        ? {}
        : {
            actionLabel: action.label,
            action: () => {
              action.onClick();
            },
          }),
    });
  });
  setNoticeHandler((kind, _title, message) => {
    void dialogs.showMessage(kind, t(titleKeys[kind]), message);
  });
  setConfirmHandler((text, options) => {
    const titled = options.title !== undefined && options.title !== '';
    return dialogs.confirm({
      title: titled ? (options.title ?? text) : text,
      ...(titled ? { content: text } : {}),
      ...(options.okLabel ? { confirmLabel: options.okLabel } : {}),
      danger: options.kind === 'warning' || options.kind === 'error',
    });
  });

  return () => {
    setToastHandler(null);
    setNoticeHandler(null);
    setConfirmHandler(null);
    dialogs.clear();
  };
}
