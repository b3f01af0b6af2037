// What one row of the friends list shows and offers.
import { isolated } from '../lib/bidi';
import { presenceLabelKey } from '../online';
import type { AvatarStatus } from '../ui/avatar-look';
import type { FriendEntry, FriendGroupId } from './friend-groups';

export function rowAvatarStatus(group: FriendGroupId, entry: FriendEntry): AvatarStatus | null {
  switch (group) {
    case 'playing':
      return 'playing';
    case 'online':
      return entry.presence?.state === 'away' ? 'away' : 'online';
    case 'offline':
      return 'offline';
    default:
      return null;
  }
}

export function rowSecondLine(
  group: FriendGroupId,
  entry: FriendEntry,
  t: (key: string) => string,
  tableName: (code: string) => string,
): string {
  if (group === 'requests') return t('social.requestReceived');
  if (group === 'sent') return t('social.requestSent');
  if (group === 'blocked') return t('nakama.friends.blockedLabel');
  const label = t(presenceLabelKey(entry.online, entry.presence));
  const code = entry.presence?.tableCode;
  return group === 'playing' && code ? `${label} · ${isolated(tableName(code))}` : label;
}

interface RowMenu {
  openChat: boolean;
  joinMatch: boolean;
  invite: boolean;
}

export function rowMenu(
  entry: FriendEntry,
  ownMatchId: string | null,
  ownMatchPlayers: readonly string[],
): RowMenu {
  const friendMatch = entry.presence?.matchId ?? null;
  return {
    openChat: entry.online,
    joinMatch: entry.online && friendMatch !== null && friendMatch !== ownMatchId,
    invite: entry.online && ownMatchId !== null && !ownMatchPlayers.includes(entry.userId),
  };
}
