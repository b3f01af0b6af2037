// Direct conversations with friends, shown as tabs and panels along the bottom of the
// desktop shell. The game-server store delivers every direct message here. A panel opens only
// on the player's action; a friend's lines it has not shown count as unread.
import { defineStore } from 'pinia';
import { reactive, watch } from 'vue';
import {
  chatTimeValue,
  playNotificationSound,
  setOnlineHooks,
  useNakamaState,
  type ChatMessage,
  type DirectMessageChannel,
} from '../online';
import { errorToText } from '../lib/error-utils';
import { t } from '../i18n';
import { announce } from '../ui/live-region';
import { notifyError } from '../i18n/notices';
import { useAppLogs } from '../app-state/app-logs';
import {
  loadReadMarks,
  newestTime,
  saveReadMarks,
  unreadCount,
  type ReadMarks,
} from './chat-read-marks';

interface Conversation {
  peerUserId: string;
  peerLabel: string;
  channelId: string | null;
  messages: ChatMessage[];
  panelOpen: boolean;
  historyLoading: boolean;
  historyLoads: number;
  unread: number;
}

const historyLimit = 100;

function byTime(a: ChatMessage, b: ChatMessage): number {
  // Time stamps differ in their fraction digits, so they compare as times first.
  return (
    chatTimeValue(a.createTime) - chatTimeValue(b.createTime) ||
    (a.createTime < b.createTime ? -1 : a.createTime > b.createTime ? 1 : 0)
  );
}

export const useChatDock = defineStore('chatDock', () => {
  const nakama = useNakamaState();
  const appLogs = useAppLogs();
  const log = (message: string) => {
    appLogs.log('chatDock', message);
  };
  const sessions = reactive<Conversation[]>([]);
  // The unsent text of each conversation, by peer.
  const drafts = reactive<Record<string, string>>({});

  const find = (userId: string) => sessions.find((s) => s.peerUserId === userId);

  // The signed-in account's marks: those set here, then the stored ones under them once
  // loaded. Saves wait for that load, so that they never write over marks not yet read.
  interface AccountMarks {
    account: string | null;
    marks: ReadMarks;
    loaded: Promise<void>;
  }
  const noAccount = (): AccountMarks => ({ account: null, marks: {}, loaded: Promise.resolve() });
  let current = noAccount();
  let saving = Promise.resolve();

  function marksOf(account: string): AccountMarks {
    const entry: AccountMarks = { account, marks: {}, loaded: Promise.resolve() };
    entry.loaded = loadReadMarks(account)
      .then((stored) => {
        // A mark set before the stored ones came stays: it is newer.
        for (const [peer, time] of Object.entries(stored)) entry.marks[peer] ??= time;
      })
      .catch((error: unknown) => {
        log(`read marks: ${errorToText(error)}`);
      })
      .finally(() => {
        if (current === entry) for (const conversation of sessions) countUnread(conversation);
      });
    return entry;
  }

  // A sign-out or another account drops the marks held for the one before.
  watch(
    () => nakama.nakamaUserId,
    (account) => {
      if (account !== current.account) current = account === null ? noAccount() : marksOf(account);
    },
    { immediate: true },
  );

  function saveMarks(entry: AccountMarks): void {
    const account = entry.account;
    if (account === null) return;
    saving = saving
      .then(() => entry.loaded)
      .then(() => saveReadMarks(account, entry.marks))
      .catch((error: unknown) => {
        log(`read marks: ${errorToText(error)}`);
      });
  }

  // An open panel shows every line: reading it moves the mark to its newest line.
  function countUnread(conversation: Conversation): void {
    const { marks } = current;
    if (!conversation.panelOpen) {
      conversation.unread = unreadCount(conversation.messages, marks[conversation.peerUserId]);
      return;
    }
    conversation.unread = 0;
    const newest = newestTime(conversation.messages);
    if (newest === undefined || marks[conversation.peerUserId] === newest) return;
    marks[conversation.peerUserId] = newest;
    saveMarks(current);
  }

  function unreadOf(userId: string): number {
    return find(userId)?.unread ?? 0;
  }

  function create(peerUserId: string, peerLabel: string, channelId: string | null): Conversation {
    sessions.push({
      peerUserId,
      peerLabel,
      channelId,
      messages: [],
      panelOpen: false,
      historyLoading: false,
      historyLoads: 0,
      unread: 0,
    });
    drafts[peerUserId] = '';
    return sessions[sessions.length - 1] as Conversation;
  }

  function addLines(conversation: Conversation, lines: ChatMessage[]): void {
    const known = new Set(conversation.messages.map((m) => m.messageId));
    let added = false;
    for (const line of lines) {
      if (known.has(line.messageId)) continue;
      known.add(line.messageId);
      conversation.messages.push(line);
      added = true;
    }
    if (added) conversation.messages.sort(byTime);
    countUnread(conversation);
  }

  async function loadHistory(userId: string): Promise<void> {
    const conversation = find(userId);
    const channelId = conversation?.channelId;
    if (conversation === undefined || !channelId) return;
    conversation.historyLoads += 1;
    conversation.historyLoading = true;
    try {
      addLines(conversation, await nakama.fetchDmChannelMessages(channelId, historyLimit));
    } finally {
      conversation.historyLoads -= 1;
      conversation.historyLoading = conversation.historyLoads > 0;
    }
  }

  async function openChatWithPeer(userId: string, label: string): Promise<void> {
    const channelId = await nakama.ensureDmChannel(userId);
    const conversation = find(userId) ?? create(userId, label, channelId);
    conversation.channelId = channelId;
    if (label !== '') conversation.peerLabel = label;
    conversation.panelOpen = true;
    countUnread(conversation);
    await loadHistory(userId);
  }

  function ingestChannelMessage(
    channelId: string,
    message: ChatMessage,
    channel: DirectMessageChannel = {},
  ): void {
    if (!channelId) return;
    const own = nakama.nakamaUserId;
    const pair = [channel.user_id_one, channel.user_id_two].filter(
      (id): id is string => typeof id === 'string' && id !== '',
    );
    const peer =
      nakama.getPeerUserIdForDmChannel(channelId) ??
      pair.find((id) => id !== own) ??
      pair[0] ??
      null;
    if (peer === null) {
      log(`ingest: unknown DM channel ${channelId}`);
      return;
    }
    if (message.text === '' && message.messageId.startsWith('local:')) return;
    const incoming = own !== null && message.senderId !== own;
    let conversation = sessions.find((s) => s.channelId === channelId) ?? find(peer);
    const label =
      conversation?.peerLabel || (incoming ? message.username : '') || message.username || peer;
    if (conversation === undefined) conversation = create(peer, label, channelId);
    else {
      conversation.channelId = channelId;
      if (conversation.peerLabel === '') conversation.peerLabel = label;
    }
    addLines(conversation, [message]);
    if (!incoming) return;
    playNotificationSound();
    announce(t('liveRegion.chatLine', { name: message.username || label, text: message.text }));
  }

  // The friend's lines of a channel the game-server store has just joined: those written
  // while no page showed them come in as unread, in a conversation whose panel stays shut.
  async function catchUp(peerUserId: string, channelId: string): Promise<void> {
    await current.loaded;
    const lines = await nakama.fetchDmChannelMessages(channelId, historyLimit);
    if (unreadCount(lines, current.marks[peerUserId]) === 0 && find(peerUserId) === undefined)
      return;
    const label = lines.filter((line) => !line.isSelf).pop()?.username ?? '';
    const conversation = find(peerUserId) ?? create(peerUserId, label || peerUserId, channelId);
    conversation.channelId = channelId;
    addLines(conversation, lines);
  }

  const caughtUp = new Set<string>();
  watch(
    () => Object.entries(nakama.dmChannelIdByPeerUserId),
    (channels) => {
      for (const [peer, channelId] of channels) {
        if (caughtUp.has(channelId)) continue;
        caughtUp.add(channelId);
        catchUp(peer, channelId).catch((error: unknown) => {
          caughtUp.delete(channelId);
          log(`catch up ${channelId}: ${errorToText(error)}`);
        });
      }
    },
    { immediate: true },
  );

  function setPanelOpen(userId: string, open: boolean): void {
    const conversation = find(userId);
    if (conversation === undefined) return;
    conversation.panelOpen = open;
    countUnread(conversation);
    if (open) {
      loadHistory(userId).catch((error: unknown) => {
        log(`loadHistory: ${errorToText(error)}`);
      });
    }
  }

  function togglePanel(userId: string): void {
    const conversation = find(userId);
    if (conversation !== undefined) setPanelOpen(userId, !conversation.panelOpen);
  }

  // Closing a conversation dismisses its lines: they do not come back as unread.
  function closeSession(userId: string): void {
    const index = sessions.findIndex((s) => s.peerUserId === userId);
    const closing = sessions[index];
    if (closing !== undefined) {
      closing.panelOpen = true;
      countUnread(closing);
      sessions.splice(index, 1);
    }
    Reflect.deleteProperty(drafts, userId);
  }

  async function sendMessage(userId: string, text: string): Promise<void> {
    const trimmed = text.trim();
    const channelId = find(userId)?.channelId;
    if (trimmed === '' || !channelId) return;
    await nakama.sendDmChatMessage(channelId, trimmed);
  }

  function resetAll(): void {
    caughtUp.clear();
    sessions.splice(0, sessions.length);
    for (const key of Object.keys(drafts)) Reflect.deleteProperty(drafts, key);
  }

  return {
    sessions,
    drafts,
    openChatWithPeer,
    ingestChannelMessage,
    togglePanel,
    setPanelOpen,
    closeSession,
    sendMessage,
    resetAll,
    unreadOf,
  };
});

// A chat button's press: the conversation opens, or the reason it cannot is shown.
export async function openPeerChat(userId: string, label: string): Promise<void> {
  try {
    await useChatDock().openChatWithPeer(userId, label);
  } catch (error) {
    await notifyError(errorToText(error));
  }
}

// Hands the game-server store's direct messages and connection resets to the dock.
export function connectChatDock(): void {
  const dock = useChatDock();
  setOnlineHooks({
    onDirectMessage: (channelId, message, channel) => {
      dock.ingestChannelMessage(channelId, message, channel);
    },
    resetChatDock: () => {
      dock.resetAll();
    },
  });
}
