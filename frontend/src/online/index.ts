// What other features use of the online feature.
export { useNakamaState, type NakamaState, type Friend, type User } from './nakama-state';
export { gameServerConnection } from './connection-settings';
export { GameServerError, isFatalUploadError } from './errors';
export {
  decodeMatchData,
  isPlayingPresence,
  presenceLabelKey,
  serializePresence,
  type PresenceStatus,
} from './codecs';
export { chatTimeValue, type ChatMessage } from './nakama-chat';
export { createRamdumpUploadQueue, parseRamdumpPayload, type RamdumpItem } from './ramdump-upload';
export { formatLeaderboardScore, rankOf, type LeaderboardRecord } from './leaderboard-rows';
export { useSoloLeaderboardData, type LeaderboardVariant } from './use-solo-leaderboard-data';
export { invalidateMyTableBest, readMyTableBestAhead, useMyTableBest } from './use-my-table-best';
export { playNotificationSound, setToastHandler, toast } from './toasts';
export {
  addPresenceSources,
  onlineHooks,
  setOnlineHooks,
  type DirectMessageChannel,
  type PresenceSources,
} from './online-hooks';
export { default as NakamaHandler } from './NakamaHandler.vue';
export { default as NakamaSoloLeaderboard } from './NakamaSoloLeaderboard.vue';
export { useAvatars } from './avatars';
export { default as PlayerAvatar } from './PlayerAvatar.vue';
