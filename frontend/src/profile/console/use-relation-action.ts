// The profile's relation actions: befriending, answering, inviting, joining and removing a
// player, one at a time.
import { ref, type Ref } from 'vue';
import { useI18n } from 'vue-i18n';
import { useMatchInvite } from '../../match';
import { toast, useNakamaState } from '../../online';
import { useConsoleCatalog } from '../../catalogue/console';
import { useConsoleDialogs } from '../../console-kit/dialogs/console-dialogs';
import { useConsoleJoinMatch } from '../../match/console';
import type { FriendRow } from './friends-model';
import type { PlayerProfile, RelationAction } from './profile-model';

interface RelationTarget {
  playerId: Readonly<Ref<string | null>>;
  record: Readonly<Ref<PlayerProfile | null>>;
  friend: Readonly<Ref<FriendRow | null>>;
}

export function useRelationAction({ playerId, record, friend }: RelationTarget): {
  busy: Ref<boolean>;
  run: (action: RelationAction) => Promise<void>;
} {
  const { t } = useI18n();
  const nakama = useNakamaState();
  const catalog = useConsoleCatalog();
  const dialogs = useConsoleDialogs();
  const joiner = useConsoleJoinMatch();
  const invites = useMatchInvite(() => nakama.activeMatchId);
  const busy = ref(false);

  async function run(action: RelationAction): Promise<void> {
    const id = playerId.value;
    const shown = record.value;
    if (id === null || shown === null || busy.value) return;
    if (action === 'join') {
      const row = friend.value;
      if (row?.matchId) {
        const code = row.tableCode ?? '';
        await joiner.join({
          matchId: row.matchId,
          tableCode: code,
          ...(code !== '' ? { tableName: catalog.byCode.value.get(code)?.name ?? code } : {}),
        });
      }
      return;
    }
    if (action === 'remove') {
      const yes = await dialogs.confirm({
        title: t('console.profile.removeTitle'),
        content: t('console.profile.removeText', { name: shown.username }),
        confirmLabel: t('console.profile.actions.remove'),
        danger: true,
      });
      if (!yes) return;
    }
    busy.value = true;
    try {
      if (action === 'add') {
        await nakama.addFriendByUserId(id);
        toast.success(t('console.profile.requestSent'));
      } else if (action === 'accept') {
        await nakama.acceptFriendRequest(id);
      } else if (action === 'invite') {
        const entry = nakama.friends.find((f) => f.user?.id === id);
        if (entry !== undefined) await invites.invite(entry);
      } else {
        await nakama.declineOrCancelFriend(id);
      }
    } catch {
      // The game-server store has already told the player.
    } finally {
      busy.value = false;
    }
  }

  return { busy, run };
}
