// How one chat line reads: "[HH:MM] name: text".
import type { ChatMessage } from '../online';

export function chatClock(createTime: string): string {
  const time = Date.parse(createTime);
  if (createTime === '' || Number.isNaN(time)) return '--:--';
  const date = new Date(time);
  const two = (value: number) => String(value).padStart(2, '0');
  return `${two(date.getHours())}:${two(date.getMinutes())}`;
}

export function chatSpeaker(
  line: ChatMessage,
  labels: { me: string; friend: string },
): { name: string; self: boolean } {
  if (line.isSelf) return { name: labels.me, self: true };
  return { name: line.username || labels.friend, self: false };
}
