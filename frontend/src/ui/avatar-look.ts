// How an avatar without a picture looks: initials on a colour drawn from the player.

export type AvatarSize = 'sm' | 'md' | 'lg' | 'xl' | '2xl';
export type AvatarStatus = 'playing' | 'online' | 'away' | 'offline';

export function avatarInitials(name: string | null | undefined): string {
  const trimmed = name?.trim() ?? '';
  if (trimmed === '') return '?';
  const parts = trimmed.split(/[\s_.-]+/).filter((part) => part !== '');
  const chars = (text: string) => Array.from(text);
  const initials =
    parts.length >= 2
      ? (chars(parts[0] ?? '')[0] ?? '') + (chars(parts[1] ?? '')[0] ?? '')
      : chars(parts[0] ?? trimmed)
          .slice(0, 2)
          .join('');
  return initials.toUpperCase() || '?';
}

export function avatarHue(key: string): number {
  let hash = 0;
  for (let i = 0; i < key.length; i += 1) hash = (hash * 31 + key.charCodeAt(i)) | 0;
  return Math.abs(hash) % 360;
}

export function avatarColours(hue: number): { background: string; text: string } {
  const h = String(hue);
  return {
    background: `linear-gradient(135deg, oklch(0.45 0.12 ${h}), oklch(0.28 0.08 ${h}))`,
    text: `oklch(0.95 0.03 ${h})`,
  };
}
