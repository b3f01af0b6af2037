// What the game-server store hands to features built beside it (the match store, the
// chat stores, the play controllers). Each registers its part; until then the store
// does without.
import type { ChatMessage } from './nakama-chat';

export interface PresenceSources {
  soloInPlay: boolean;
  soloStarting: boolean;
  soloTableCode: string | null;
  matchId: string | null;
  inMatch: boolean;
  matchPhase: string | null;
  matchTableCode: string | null;
  // The players of the current match, when the match store knows them.
  matchPlayerIds?: readonly string[];
}

// What a direct message carries beside its text: who the channel joins.
export interface DirectMessageChannel {
  channel_id?: string;
  user_id_one?: string;
  user_id_two?: string;
}

interface OnlineHooks {
  dispatchMatchData: (matchId: string, opCode: number, data: Uint8Array | null) => void;
  // The match-room channel the room chat has joined, if any.
  matchRoomChannelId: () => string | null;
  onMatchRoomMessage: (message: ChatMessage) => void;
  onDirectMessage: (channelId: string, message: ChatMessage, channel: DirectMessageChannel) => void;
  resetChatDock: () => void;
  joinMatchRoom: (matchId: string) => Promise<void>;
  leaveMatchRoom: (matchId: string) => void;
  acceptMatchInvite: (matchId: string) => Promise<void>;
  presenceSources: () => PresenceSources;
}

export const idlePresenceSources: Readonly<PresenceSources> = {
  soloInPlay: false,
  soloStarting: false,
  soloTableCode: null,
  matchId: null,
  inMatch: false,
  matchPhase: null,
  matchTableCode: null,
};

function defaults(): OnlineHooks {
  return {
    dispatchMatchData: () => undefined,
    matchRoomChannelId: () => null,
    onMatchRoomMessage: () => undefined,
    onDirectMessage: () => undefined,
    resetChatDock: () => undefined,
    joinMatchRoom: () => Promise.resolve(),
    leaveMatchRoom: () => undefined,
    acceptMatchInvite: () => Promise.resolve(),
    presenceSources: () => idlePresenceSources,
  };
}

export const onlineHooks: OnlineHooks = defaults();

export function setOnlineHooks(part: Partial<OnlineHooks>): void {
  Object.assign(onlineHooks, part);
}

// A feature adds its own part of the presence sources; the parts add up, whoever comes first.
export function addPresenceSources(part: () => Partial<PresenceSources>): void {
  const previous = onlineHooks.presenceSources;
  onlineHooks.presenceSources = () => ({ ...previous(), ...part() });
}

export function resetOnlineHooks(): void {
  Object.assign(onlineHooks, defaults());
}
