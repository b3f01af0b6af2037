// Chat channels on the socket: the direct-message channel of each friend, the match
// room's channel, their messages, and where an incoming message goes.
import type { Socket } from '@heroiclabs/nakama-js';
import { reactive } from 'vue';
import { t } from '../i18n';
import { gameServerErrorText } from './errors';
import { readChannelHistory } from './channel-history';
import { chatTimeValue, normalizeChatMessage, type ChatMessage } from './nakama-chat';
import type { NakamaLink } from './nakama-link';
import { onlineHooks } from './online-hooks';
import { clearRecord } from './reactive-records';

type ChannelMessageEvent = Parameters<Socket['onchannelmessage']>[0];

const matchRoomChannelType = 1;
const directChannelType = 2;

interface ChatChannelsContext {
  link: Pick<NakamaLink, 'socket' | 'connected' | 'nakamaUserId' | 'whileConnected'>;
  log: (message: string) => void;
}

export function createNakamaChatChannels({ link, log }: ChatChannelsContext) {
  const dmChannelIdByPeerUserId = reactive<Record<string, string>>({});
  const peerByChannelId = new Map<string, string>();

  function clearDmMaps(): void {
    clearRecord(dmChannelIdByPeerUserId);
    peerByChannelId.clear();
  }

  function rememberDm(peer: string, channelId: string): void {
    dmChannelIdByPeerUserId[peer] = channelId;
    peerByChannelId.set(channelId, peer);
  }

  let dmRun: Promise<void> | null = null;

  // Single flight: a call during a run shares it.
  function subscribeDmChannels(peers: readonly string[]): Promise<void> {
    dmRun ??= (async () => {
      const live = link.socket.value;
      const own = link.nakamaUserId.value;
      if (live === null || !link.connected.value || own === null) return;
      for (const peer of peers) {
        if (peer === own || dmChannelIdByPeerUserId[peer] !== undefined) continue;
        try {
          const channel = await live.joinChat(peer, directChannelType, true, false);
          rememberDm(peer, channel.id);
        } catch (error) {
          log(`subscribeMutualFriendDmChannels: ${await gameServerErrorText(error)}`);
        }
      }
    })().finally(() => {
      dmRun = null;
    });
    return dmRun;
  }

  function chatSocket(): Socket {
    if (link.socket.value === null) throw new Error(t('errors.nakama.notConnected'));
    return link.socket.value;
  }

  async function ensureDmChannel(peerUserId: string): Promise<string> {
    const known = dmChannelIdByPeerUserId[peerUserId];
    if (known !== undefined) return known;
    const channel = await chatSocket().joinChat(peerUserId, directChannelType, true, false);
    rememberDm(peerUserId, channel.id);
    return channel.id;
  }

  function getPeerUserIdForDmChannel(channelId: string): string | null {
    return peerByChannelId.get(channelId) ?? null;
  }

  // The latest messages: read newest first, shown oldest to newest.
  async function fetchDmChannelMessages(channelId: string, limit = 100): Promise<ChatMessage[]> {
    const live = link.whileConnected();
    if (live === null) return [];
    const messages = await readChannelHistory(live, channelId, limit, link.nakamaUserId.value, log);
    return messages.sort((a, b) => chatTimeValue(a.createTime) - chatTimeValue(b.createTime));
  }

  async function sendChannelMessage(channelId: string, text: string): Promise<void> {
    await chatSocket().writeChatMessage(channelId, { text });
  }

  async function joinMatchRoomChannel(matchId: string) {
    return chatSocket().joinChat(matchId, matchRoomChannelType, true, false);
  }

  function routeChannelMessage(raw: ChannelMessageEvent): void {
    const message = normalizeChatMessage(raw, link.nakamaUserId.value);
    const roomChannel = onlineHooks.matchRoomChannelId();
    if (roomChannel !== null && raw.channel_id === roomChannel)
      onlineHooks.onMatchRoomMessage(message);
    else onlineHooks.onDirectMessage(raw.channel_id, message, raw);
  }

  return {
    dmChannelIdByPeerUserId,
    clearDmMaps,
    subscribeDmChannels,
    ensureDmChannel,
    getPeerUserIdForDmChannel,
    fetchDmChannelMessages,
    sendChannelMessage,
    sendDmChatMessage: sendChannelMessage,
    joinMatchRoomChannel,
    routeChannelMessage,
  };
}

export type NakamaChatChannels = ReturnType<typeof createNakamaChatChannels>;
