// One chat message as both chat stores keep it.
export interface ChatMessage {
  messageId: string;
  senderId: string;
  username: string;
  text: string;
  createTime: string;
  isSelf: boolean;
}

interface RawChatMessage {
  message_id?: string;
  sender_id?: string;
  username?: string;
  content?: unknown;
  create_time?: string;
}

function textOf(value: unknown): string | null {
  if (typeof value !== 'object' || value === null) return null;
  const text = (value as { text?: unknown }).text;
  return typeof text === 'string' ? text : null;
}

export function chatText(content: unknown): string {
  if (content === undefined || content === null) return '';
  const direct = textOf(content);
  if (direct !== null) return direct;
  if (typeof content === 'string') {
    try {
      return textOf(JSON.parse(content)) ?? '';
    } catch {
      return content;
    }
  }
  return '';
}

export function normalizeChatMessage(raw: RawChatMessage, ownUserId: string | null): ChatMessage {
  const text = chatText(raw.content);
  const senderId = raw.sender_id ?? '';
  const createTime = raw.create_time ?? '';
  const messageId =
    raw.message_id !== undefined && raw.message_id !== ''
      ? raw.message_id
      : `local:${senderId}:${createTime}:${text}`;
  return {
    messageId,
    senderId: senderId === '' ? 'unknown' : senderId,
    username: raw.username ?? '',
    text,
    createTime,
    isSelf: senderId !== '' && senderId === ownUserId,
  };
}

// Time stamps carry 0 to 9 fraction digits, so they sort as times, not as texts.
export function chatTimeValue(createTime: string): number {
  const value = Date.parse(createTime);
  return Number.isNaN(value) ? 0 : value;
}
