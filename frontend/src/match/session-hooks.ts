// Hands the game-server store what the match feature does with its messages: match data,
// the room chat, invitations, and the match part of the published presence.
import type { Router } from 'vue-router';
import { t } from '../i18n';
import { addPresenceSources, setOnlineHooks } from '../online';
import { joinOnlineMatch } from './lobby';
import { useMatchRoomChat } from './match-room-chat';
import { useOnlineMatchStore } from './online-match-store';

const withPresence = new WeakSet();

export function installMatchHooks(router: Router): void {
  const store = useOnlineMatchStore();
  const chat = useMatchRoomChat();
  setOnlineHooks({
    dispatchMatchData: (matchId, opCode, data) => {
      store.dispatchMatchData(matchId, opCode, data);
    },
    matchRoomChannelId: () => chat.channelId,
    onMatchRoomMessage: (message) => {
      chat.ingestChannelMessage(message);
    },
    joinMatchRoom: (matchId) => chat.joinMatchRoom(matchId),
    leaveMatchRoom: () => {
      chat.leaveMatchRoom();
    },
    acceptMatchInvite: async (matchId) => {
      const result = await joinOnlineMatch({ matchId }, router);
      if (result.status === 'error') throw new Error(result.message);
      if (result.status === 'already_in_match') throw new Error(t('match.join.alreadyInMatch'));
    },
  });
  // Once per store: the play controllers add their own parts beside it.
  if (withPresence.has(store)) return;
  withPresence.add(store);
  addPresenceSources(() => ({
    matchId: store.matchId,
    inMatch: store.isInMatch,
    matchPhase: store.phase,
    matchTableCode: store.settings.table_code ?? null,
    matchPlayerIds: store.players.map((player) => player.user_id),
  }));
}
