// What other features use of the social feature: the chat dock, the friends sidebar and
// profile navigation.
export { connectChatDock, openPeerChat } from './chat-dock';
export { FriendState, friendDisplayName, type FriendEntry } from './friend-groups';
export { usePlayerProfileNav } from './use-player-profile-nav';
export { default as ChatDock } from './ChatDock.vue';
export { default as NakamaSidebar } from './NakamaSidebar.vue';
