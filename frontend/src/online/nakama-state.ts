// The page's one owner of the game-server client, its session and its realtime socket.
// Each concern is built by its own factory over the shared live handles; the store
// composes them: connection and reconnection, friends and their presence, notifications,
// chat channels, match membership, lobby RPCs, score sessions and leaderboard reads.
import { defineStore } from 'pinia';
import { computed, watch } from 'vue';
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import { useAppLogs } from '../app-state/app-logs';
import { useAppState } from '../app-state/app-state';
import { createLeaderboardReads } from './leaderboard-reads';
import { createNakamaChatChannels } from './nakama-chat-channels';
import { createNakamaConnection } from './nakama-connection';
import { createNakamaFriends } from './nakama-friends';
import { createNakamaLink } from './nakama-link';
import { createNakamaLobby } from './nakama-lobby';
import { createNakamaMatch } from './nakama-match';
import { createNakamaNotifications } from './nakama-notifications';
import { createNakamaPresence } from './nakama-presence';
import { createNakamaRpc } from './nakama-rpc';
import { onlineHooks } from './online-hooks';
import { createScoreSessions } from './score-sessions';
export type { Friend, User } from './nakama-friends';
export { configureNakamaTimings, resetNakamaTimings } from './nakama-timings';

export const useNakamaState = defineStore('nakamaState', () => {
  const appLogs = useAppLogs();
  const appState = useAppState();
  const log = (message: string): void => {
    appLogs.log('nakamaState', message);
  };

  const link = createNakamaLink();
  const isConnected = computed(() => link.connected.value);
  const userProfile = computed(() => appState.userProfile);

  const rpc = createNakamaRpc({ link, log });
  const lobby = createNakamaLobby(rpc);
  const presence = createNakamaPresence({ link, log });
  const channels = createNakamaChatChannels({ link, log });
  const friends = createNakamaFriends({ link, log, presence, channels });
  const notifications = createNakamaNotifications(friends);
  const match = createNakamaMatch({ link, log });

  const connection = createNakamaConnection({
    link,
    log,
    profile: () => appState.userProfile,
    events: {
      notification: notifications.handleNotification,
      statusPresence: presence.applyPresenceEvent,
      channelMessage: channels.routeChannelMessage,
      matchData: match.dispatchMatchData,
    },
    match,
    refreshFriends: friends.refreshFriends,
    resetSocial: () => {
      friends.clear();
      presence.clear();
      channels.clearDmMaps();
      onlineHooks.resetChatDock();
    },
    onSocketCurrent: channels.clearDmMaps,
    onSocketGone: presence.forgetPublished,
    onClose: friends.cancelScheduledRefresh,
  });

  const score = createScoreSessions({ log, httpRpc: rpc.httpRpc, isLive: link.hasSocket });

  watch(
    () => score.soloSessionId.value ?? score.matchSessionId.value,
    (id) => {
      nativeCommands.setOverlaySessionId(id).catch((error: unknown) => {
        log(`set_overlay_session_id failed: ${errorToText(error)}`);
      });
    },
  );

  const leaderboards = createLeaderboardReads({ live: link.whileConnected });

  return {
    isConnected,
    reconnecting: connection.reconnecting,
    socketGeneration: connection.socketGeneration,
    nakamaUser: connection.nakamaUser,
    nakamaUserId: link.nakamaUserId,
    connectedUserId: link.connectedUserId,
    userProfile,
    friends: friends.friends,
    friendsLoading: friends.friendsLoading,
    friendsError: friends.friendsError,
    friendOnlineByUserId: presence.friendOnlineByUserId,
    friendPresenceByUserId: presence.friendPresenceByUserId,
    dmChannelIdByPeerUserId: channels.dmChannelIdByPeerUserId,
    friendUserSearchResults: friends.friendUserSearchResults,
    friendUserSearchLoading: friends.friendUserSearchLoading,
    activeMatchId: match.activeMatchId,
    startConnection: connection.startConnection,
    closeConnection: connection.closeConnection,
    onConnectionLost: connection.onConnectionLost,
    ...lobby,
    joinMatch: match.joinMatch,
    leaveMatch: match.leaveMatch,
    sendMatchOp: match.sendMatchOp,
    refreshFriends: friends.refreshFriends,
    addFriendByUsername: friends.addFriendByUsername,
    addFriendByUserId: friends.addFriendByUserId,
    acceptFriendRequest: friends.acceptFriendRequest,
    declineOrCancelFriend: friends.declineOrCancelFriend,
    searchUsersForFriend: friends.searchUsersForFriend,
    clearFriendUserSearch: friends.clearFriendUserSearch,
    getUsersByIds: friends.getUsersByIds,
    isFriendOnline: presence.isFriendOnline,
    friendPresence: presence.friendPresence,
    publishPresence: presence.publishPresence,
    publishPresenceIfChanged: presence.publishPresenceIfChanged,
    ensureDmChannel: channels.ensureDmChannel,
    getPeerUserIdForDmChannel: channels.getPeerUserIdForDmChannel,
    fetchDmChannelMessages: channels.fetchDmChannelMessages,
    sendDmChatMessage: channels.sendDmChatMessage,
    sendChannelMessage: channels.sendChannelMessage,
    joinMatchRoomChannel: channels.joinMatchRoomChannel,
    ...score,
    ...leaderboards,
  };
});

export type NakamaState = ReturnType<typeof useNakamaState>;
