// The chat of the match room: joined on the socket the match was joined on, joined again
// on a new socket after a reconnect.
import { defineStore } from 'pinia';
import { ref } from 'vue';
import { chatTimeValue, useNakamaState, type ChatMessage } from '../online';
import { errorToText } from '../lib/error-utils';
import { useAppLogs } from '../app-state/app-logs';
import { t } from '../i18n';
import { announce } from '../ui/live-region';

const historyLimit = 100;

const byTime = (a: ChatMessage, b: ChatMessage) =>
  chatTimeValue(a.createTime) - chatTimeValue(b.createTime);

export const useMatchRoomChat = defineStore('matchRoomChat', () => {
  const nakama = useNakamaState();
  const appLogs = useAppLogs();
  const log = (message: string) => {
    appLogs.log('matchRoomChat', message);
  };

  const matchId = ref<string | null>(null);
  const channelId = ref<string | null>(null);
  const messages = ref<ChatMessage[]>([]);
  const historyLoading = ref(false);
  const joinError = ref<string | null>(null);
  // The socket the channel was joined on; a new one needs the channel joined again.
  let joinedOn: number | null = null;

  function reset(): void {
    matchId.value = null;
    channelId.value = null;
    messages.value = [];
    historyLoading.value = false;
    joinError.value = null;
    joinedOn = null;
  }

  async function loadHistory(): Promise<void> {
    const id = channelId.value;
    if (id === null) return;
    historyLoading.value = true;
    try {
      const list = await nakama.fetchDmChannelMessages(id, historyLimit);
      if (channelId.value !== id) return;
      messages.value = list.sort(byTime);
    } catch (error) {
      log(`loadHistory: ${errorToText(error)}`);
    } finally {
      historyLoading.value = false;
    }
  }

  async function joinMatchRoom(id: string): Promise<void> {
    if (matchId.value === id && channelId.value !== null && joinedOn === nakama.socketGeneration) {
      await loadHistory();
      return;
    }
    reset();
    matchId.value = id;
    try {
      const socketAtJoin = nakama.socketGeneration;
      const channel = await nakama.joinMatchRoomChannel(id);
      if (matchId.value !== id) return;
      channelId.value = channel.id;
      joinedOn = socketAtJoin;
      log(`Joined room channel ${channel.id} for match ${id}`);
      await loadHistory();
    } catch (error) {
      const text = errorToText(error);
      log(`joinMatchRoom: ${text}`);
      reset();
      joinError.value = text;
    }
  }

  function leaveMatchRoom(): void {
    reset();
  }

  function ingestChannelMessage(message: ChatMessage): void {
    if (channelId.value === null) return;
    if (messages.value.some((m) => m.messageId === message.messageId)) return;
    messages.value = [...messages.value, message].sort(byTime);
    if (!message.isSelf)
      announce(t('liveRegion.chatLine', { name: message.username, text: message.text }));
  }

  async function sendMessage(text: string): Promise<void> {
    const trimmed = text.trim();
    const id = channelId.value;
    if (trimmed === '' || id === null) return;
    await nakama.sendChannelMessage(id, trimmed);
  }

  return {
    matchId,
    channelId,
    messages,
    historyLoading,
    joinError,
    joinMatchRoom,
    leaveMatchRoom,
    ingestChannelMessage,
    sendMessage,
    loadHistory,
    reset,
  };
});
