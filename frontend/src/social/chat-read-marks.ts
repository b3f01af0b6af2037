// How far the player has read each conversation: the time of its newest line when its panel
// was last open, kept in the settings, so that lines that came while no panel showed them
// (on another page, during the set-up, before a restart) stay unread until the player opens
// the conversation.
import { getConfig, setConfig } from '../app-state/app-config';
import { chatTimeValue, type ChatMessage } from '../online';

export type ReadMarks = Record<string, string>;

export async function loadReadMarks(): Promise<ReadMarks> {
  const stored: unknown = await getConfig('chat_read_marks');
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return {};
  const marks: ReadMarks = {};
  for (const [peer, time] of Object.entries(stored as Record<string, unknown>))
    if (typeof time === 'string') marks[peer] = time;
  return marks;
}

export async function saveReadMarks(marks: ReadMarks): Promise<void> {
  await setConfig('chat_read_marks', { ...marks });
}

// The friend's lines after the mark; with no mark, every line of theirs.
export function unreadCount(lines: readonly ChatMessage[], mark: string | undefined): number {
  const after = mark === undefined ? Number.NEGATIVE_INFINITY : chatTimeValue(mark);
  return lines.filter((line) => !line.isSelf && chatTimeValue(line.createTime) > after).length;
}

export function newestTime(lines: readonly ChatMessage[]): string | undefined {
  let newest: ChatMessage | undefined;
  for (const line of lines)
    if (newest === undefined || chatTimeValue(line.createTime) > chatTimeValue(newest.createTime))
      newest = line;
  return newest?.createTime;
}
