// What other features use of the match feature.
export {
  useOnlineMatchStore,
  matchVpxInPlay,
  matchFinalFlush,
  type OnlineMatchStore,
} from './online-match-store';
export { useMatchRoomChat } from './match-room-chat';
export {
  createAndJoinMatch,
  joinOnlineMatch,
  useMatchInvite,
  useMatchLobbyLifecycle,
  type CreateMatchForm,
  type JoinResult,
  type JoinTarget,
} from './lobby';
export { useOnlinePlay } from './use-online-play';
export {
  countFriendsPlaying,
  friendLikes,
  joinByCode,
  publicMatchesOf,
  type PublicMatch,
  useJoinOnlineMatch,
  type FriendLike,
} from './match-index';
export {
  useCreateMatch,
  defaultMaxPlayers,
  matchDurations,
  matchPlayerCounts,
} from './create-match';
export {
  setMatchInstallSeam,
  type MatchInstallSeam,
  type InstallPromptAnswer,
} from './install-seam';
export * from './match-texts';
export type { MatchPhase, MatchSnapshot, MatchPlayer, RankingRow } from './snapshot';
export { default as MatchSessionHost } from './MatchSessionHost.vue';
export { connectMatchInstall } from './match-install';
export { default as CreateMatchDialog } from './CreateMatchDialog.vue';
export { default as NakamaMatchIndex } from './NakamaMatchIndex.vue';
