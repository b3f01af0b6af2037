// How far the player has read each conversation: the time of its newest line when its panel
// was last open, kept in the settings, so that lines that came while no panel showed them
// (on another page, during the set-up, before a restart) stay unread until the player opens
// the conversation. Each account on the machine has its own.
import { getConfig, setConfig } from '../app-state/app-config';
import { chatTimeValue, type ChatMessage } from '../online';

export type ReadMarks = Record<string, string>;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// Every account's marks as stored; anything else in the file reads as none.
async function loadEveryAccount(): Promise<Record<string, ReadMarks>> {
  const stored: unknown = await getConfig('chat_read_marks');
  const accounts: Record<string, ReadMarks> = {};
  if (!isRecord(stored)) return accounts;
  for (const [account, peers] of Object.entries(stored)) {
    if (!isRecord(peers)) continue;
    const marks: ReadMarks = {};
    for (const [peer, time] of Object.entries(peers))
      if (typeof time === 'string') marks[peer] = time;
    accounts[account] = marks;
  }
  return accounts;
}

export async function loadReadMarks(account: string): Promise<ReadMarks> {
  return (await loadEveryAccount())[account] ?? {};
}

// Replaces this account's marks and keeps the other accounts' as stored.
export async function saveReadMarks(account: string, marks: ReadMarks): Promise<void> {
  const accounts = await loadEveryAccount();
  accounts[account] = { ...marks };
  await setConfig('chat_read_marks', accounts);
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
