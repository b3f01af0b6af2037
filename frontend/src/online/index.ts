// What other features use of the online feature.
export { useNakamaState, type NakamaState, type Friend, type User } from './nakama-state';
export { gameServerConnection, type GameServerConnection } from './connection-settings';
export { GameServerError, isFatalUploadError, isTransientUploadError } from './errors';
export {
  decodeMatchData,
  decodeRpcAnswer,
  defaultPresenceStatus,
  encodeMatchData,
  isPlayingPresence,
  parsePresence,
  presenceLabelKey,
  serializePresence,
  type PresenceState,
  type PresenceStatus,
} from './codecs';
export { chatText, chatTimeValue, normalizeChatMessage, type ChatMessage } from './nakama-chat';
export {
  createRamdumpUploadQueue,
  parseRamdumpPayload,
  type RamdumpItem,
  type RamdumpUploadQueue,
  type RamdumpUploadQueueOptions,
} from './ramdump-upload';
export {
  buildCompactRows,
  formatLeaderboardScore,
  rankOf,
  type DisplayRow,
  type LeaderboardRecord,
} from './leaderboard-rows';
export { globalLeaderboardId } from './leaderboard-reads';
export { useSoloLeaderboardData, type LeaderboardVariant } from './use-solo-leaderboard-data';
export { invalidateMyTableBest, useMyTableBest, type TableBestState } from './use-my-table-best';
export { playNotificationSound, setToastHandler, toast, type ToastHandler } from './toasts';
export {
  addPresenceSources,
  onlineHooks,
  setOnlineHooks,
  type DirectMessageChannel,
  type OnlineHooks,
  type PresenceSources,
} from './online-hooks';
export { default as NakamaHandler } from './NakamaHandler.vue';
export { default as NakamaSoloLeaderboard } from './NakamaSoloLeaderboard.vue';
export { useAvatars, avatarTimings } from './avatars';
export { default as AvatarImage } from './AvatarImage.vue';
export { default as PlayerAvatar } from './PlayerAvatar.vue';
