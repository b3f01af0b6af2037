// How far the player has read each conversation: the time of its newest line when its panel
// was last open, kept in the settings, so that lines that came while no panel showed them
// (on another page, during the set-up, before a restart) stay unread until the player opens
// the conversation. Each account on the machine has its own.
import { getConfig, setConfig } from '../app-state/app-config';
import { chatTimeValue, type ChatMessage } from '../online';

export type ReadMarks = Record<string, string>;

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

// What the file holds: every account's marks, and the marks of the one-account layout before
// them (peer to time at the top), which no account has taken yet. Anything else reads as none.
interface StoredMarks {
  accounts: Record<string, ReadMarks>;
  unowned: ReadMarks;
}

function timesOf(peers: Record<string, unknown>): ReadMarks {
  const marks: ReadMarks = {};
  for (const [peer, time] of Object.entries(peers))
    if (typeof time === 'string') marks[peer] = time;
  return marks;
}

async function loadStored(): Promise<StoredMarks> {
  const stored: unknown = await getConfig('chat_read_marks');
  const found: StoredMarks = { accounts: {}, unowned: {} };
  if (!isRecord(stored)) return found;
  found.unowned = timesOf(stored);
  for (const [account, peers] of Object.entries(stored))
    if (isRecord(peers)) found.accounts[account] = timesOf(peers);
  return found;
}

// The marks of the layout before become the marks of the first account to load its own, and
// leave the file then, so that no other account takes them.
export async function loadReadMarks(account: string): Promise<ReadMarks> {
  const { accounts, unowned } = await loadStored();
  if (Object.keys(unowned).length === 0) return accounts[account] ?? {};
  // Its own marks came after the layout changed: they are the newer ones.
  const marks = { ...unowned, ...accounts[account] };
  accounts[account] = marks;
  await setConfig('chat_read_marks', accounts);
  return { ...marks };
}

// Replaces this account's marks and keeps the other accounts' as stored.
export async function saveReadMarks(account: string, marks: ReadMarks): Promise<void> {
  const { accounts } = await loadStored();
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
