// What the profile page decides: whose profile, the relationship shown, the figures, and
// which avatar files are taken.
import type { PlayerProfile } from './api';

type Relationship = 'none' | 'friend' | 'sent' | 'received' | 'blocked';

export const avatarRules = {
  types: ['image/jpeg', 'image/png', 'image/webp'],
  accept: '.jpg,.jpeg,.png,.webp',
  maxBytes: 5_242_880,
  size: 512,
  quality: 0.9,
};

export function profileRef(
  routeRef: unknown,
  nakamaUserId: string | null | undefined,
  username: string | null | undefined,
): string {
  if (typeof routeRef === 'string' && routeRef !== '') return routeRef;
  return nakamaUserId || username || '';
}

const relationships: Record<number, Relationship> = {
  0: 'friend',
  1: 'sent',
  2: 'received',
  3: 'blocked',
};

export function relationshipOf(
  friends: { user?: { id?: string | undefined } | undefined; state?: number | undefined }[],
  profile: Pick<PlayerProfile, 'isSelf' | 'nakamaUserId'> | null,
): Relationship {
  if (profile === null || profile.isSelf || !profile.nakamaUserId) return 'none';
  const entry = friends.find((f) => f.user?.id === profile.nakamaUserId);
  if (entry === undefined) return 'none';
  return relationships[entry.state ?? 0] ?? 'none';
}

interface ProfileStats {
  bestRank: string;
  tables: string;
  titles: number;
  achievements: number;
}

export function profileStats(profile: PlayerProfile, dash: string): ProfileStats {
  const scores = profile.bestScores;
  const ranks = (scores ?? []).map((s) => s.rank).filter((rank) => rank > 0);
  return {
    bestRank: ranks.length > 0 ? `#${String(Math.min(...ranks))}` : '--',
    tables: scores === null ? dash : String(scores.length),
    titles: (scores ?? []).filter((s) => s.rank === 1).length,
    achievements: profile.achievements.length,
  };
}

type AvatarProblem = 'type' | 'size' | null;

export function avatarProblem(file: Pick<File, 'type' | 'size'>): AvatarProblem {
  if (!avatarRules.types.includes(file.type)) return 'type';
  if (file.size > avatarRules.maxBytes) return 'size';
  return null;
}

export function websiteProfileUrl(base: string, locale: string, username: string): string {
  return `${base}/${locale}/player/${encodeURIComponent(username)}`;
}

// Runs loads one after another; only the answer of the latest one is applied.
export function createLatestLoader<T>(apply: (result: { value: T } | { error: unknown }) => void) {
  let counter = 0;
  return async (load: () => Promise<T>): Promise<void> => {
    counter += 1;
    const mine = counter;
    try {
      const value = await load();
      if (mine === counter) apply({ value });
    } catch (error) {
      if (mine === counter) apply({ error });
    }
  };
}
