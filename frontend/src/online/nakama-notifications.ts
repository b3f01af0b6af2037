// The game server's notifications: friend changes start the debounced friend refresh,
// a match invitation shows a toast whose action joins the match; other codes are ignored.
import type { Socket } from '@heroiclabs/nakama-js';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import { onlineHooks } from './online-hooks';
import { toast } from './toasts';

type Notification = Parameters<Socket['onnotification']>[0];

const friendChangeCodes = new Set([-2, -3, -6]);
const matchInviteCode = 100;

interface NotificationsContext {
  scheduleFriendRefresh: () => void;
}

const nonEmptyText = (value: unknown): string | null =>
  typeof value === 'string' && value !== '' ? value : null;

function showMatchInvite(content: { match_id?: unknown; inviter_username?: unknown }): void {
  const matchId = nonEmptyText(content.match_id);
  if (matchId === null) return;
  const name = nonEmptyText(content.inviter_username) ?? '?';
  toast.info(t('match.invite.received', { name: name }), {
    action: {
      label: t('match.invite.join'),
      onClick: () => {
        onlineHooks.acceptMatchInvite(matchId).catch((error: unknown) => {
          toast.error(errorToText(error));
        });
      },
    },
  });
}

export function createNakamaNotifications({ scheduleFriendRefresh }: NotificationsContext) {
  function handleNotification(notification: Notification): void {
    const code = notification.code ?? 0;
    if (friendChangeCodes.has(code)) scheduleFriendRefresh();
    else if (code === matchInviteCode) showMatchInvite(notification.content ?? {});
  }

  return { handleNotification };
}
