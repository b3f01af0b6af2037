// A player's profile as the console shows it: the record, its figures, and what the player
// can do about the relation.
import { ApiRequestError } from '../../api/request';
import { createLatestLoader } from '..';
import type { Relation } from './friends-model';

// The fetch and the reference rule are the desktop profile's.
export { fetchPlayer as fetchPlayerProfile, profileRef } from '..';

export interface ProfileBestScore {
  gameCode: string;
  gameName: string;
  logoUrl?: string | null;
  rank: number;
  score: number;
}

export interface ProfileSeason {
  slug: string;
  name: string;
  status: string;
  rank: number;
  players: number;
  points: number;
}

interface ProfileAchievement {
  key: string;
  name: string;
  description: string;
  gameName?: string | null;
  unlockedAt: string;
}

export interface PlayerProfile {
  isSelf?: boolean;
  nakamaUserId?: string | null;
  username: string;
  initials?: string | null;
  avatarUrl?: string | null;
  memberSince?: string | null;
  bestScores: ProfileBestScore[] | null;
  seasons: ProfileSeason[];
  achievements: ProfileAchievement[];
}

export const profileTabs = ['scores', 'seasons', 'achievements'] as const;
export type ProfileTab = (typeof profileTabs)[number];

export function profileTabOf(value: unknown): ProfileTab {
  return profileTabs.find((tab) => tab === value) ?? 'scores';
}

export function profileInitials(record: Pick<PlayerProfile, 'initials' | 'username'>): string {
  const source = record.initials?.trim() || record.username.trim() || '?';
  return Array.from(source).slice(0, 2).join('').toUpperCase();
}

interface ProfileStats {
  bestRank: string;
  tables: string;
  held: number;
  achievements: number;
}

export function profileStats(record: PlayerProfile): ProfileStats {
  const scores = record.bestScores;
  const ranks = (scores ?? []).map((score) => score.rank).filter((rank) => rank > 0);
  return {
    bestRank: ranks.length === 0 ? '—' : `#${String(Math.min(...ranks))}`,
    tables: scores === null ? '—' : String(scores.length),
    held: (scores ?? []).filter((score) => score.rank === 1).length,
    achievements: record.achievements.length,
  };
}

export type RelationAction =
  'add' | 'cancel' | 'accept' | 'decline' | 'unblock' | 'join' | 'invite' | 'remove';

export interface RelationContext {
  relation: Relation;
  friendInMatch: boolean;
  friendOnline: boolean;
  friendMatchId: string | null;
  ownMatchId: string | null;
}

export function relationActions(context: RelationContext): RelationAction[] {
  switch (context.relation) {
    case 'none':
      return ['add'];
    case 'sent':
      return ['cancel'];
    case 'received':
      return ['accept', 'decline'];
    case 'blocked':
      return ['unblock'];
    case 'friend': {
      const actions: RelationAction[] = [];
      if (
        context.friendInMatch &&
        context.friendMatchId !== null &&
        context.friendMatchId !== context.ownMatchId
      ) {
        actions.push('join');
      }
      if (context.ownMatchId !== null && context.friendOnline && !context.friendInMatch) {
        actions.push('invite');
      }
      actions.push('remove');
      return actions;
    }
  }
}

type RelationActionVariant = 'primary' | 'play' | 'danger' | 'secondary';

// How a relation action's button looks: the offers stand out, joining plays, removing warns.
export function relationActionVariant(action: RelationAction): RelationActionVariant {
  if (action === 'add' || action === 'accept') return 'primary';
  if (action === 'join') return 'play';
  if (action === 'remove') return 'danger';
  return 'secondary';
}

type ProfileNote = 'self' | 'neverOnline' | 'connecting' | null;

// Why a profile offers no relation action, or null when it offers them.
export function profileNote(
  isSelf: boolean,
  gameServerId: string | null | undefined,
  connected: boolean,
): ProfileNote {
  if (isSelf) return 'self';
  if (!gameServerId) return 'neverOnline';
  if (!connected) return 'connecting';
  return null;
}

export type ProfileLoad =
  | { status: 'loading' }
  | { status: 'found'; record: PlayerProfile }
  | { status: 'notFound' }
  | { status: 'unavailable' };

function normalize(raw: unknown): PlayerProfile | null {
  if (typeof raw !== 'object' || raw === null) return null;
  const record = raw as Partial<PlayerProfile>;
  if (typeof record.username !== 'string') return null;
  return {
    ...record,
    username: record.username,
    bestScores: Array.isArray(record.bestScores) ? record.bestScores : null,
    seasons: Array.isArray(record.seasons) ? record.seasons : [],
    achievements: Array.isArray(record.achievements) ? record.achievements : [],
  };
}

// Loads one reference after another; an answer to an older request is dropped.
export function createProfileLoader(
  fetcher: (ref: string) => Promise<unknown>,
  publish: (load: ProfileLoad) => void,
) {
  const latest = createLatestLoader<unknown>((result) => {
    if ('value' in result) {
      const record = normalize(result.value);
      publish(record === null ? { status: 'unavailable' } : { status: 'found', record });
    } else {
      const missing = result.error instanceof ApiRequestError && result.error.status === 404;
      publish({ status: missing ? 'notFound' : 'unavailable' });
    }
  });
  return async function load(ref: string): Promise<void> {
    publish({ status: 'loading' });
    await latest(() => fetcher(ref));
  };
}
