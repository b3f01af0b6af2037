// What other features use of the social feature: the chat dock, the friends sidebar and
// profile navigation.
export { useChatDock, connectChatDock, openPeerChat, type Conversation } from './chat-dock';
export {
  FRIEND_GROUP_ORDER,
  FriendState,
  buildFriendGroups,
  filterFriendGroups,
  friendDisplayName,
  type FriendEntry,
  type FriendGroup,
  type FriendGroupId,
} from './friend-groups';
export { usePlayerProfileNav, type ProfileTarget } from './use-player-profile-nav';
export { default as ChatDock } from './ChatDock.vue';
export { default as NakamaSidebar } from './NakamaSidebar.vue';
