// The profile calls of the web API: a player's public profile, the own avatar.
import { apiRequest } from '../api/request';
import { apiRoutes, buildPath } from '../api/routes';
import type { UserProfile } from '../app-state/app-state';

interface PlayerBestScore {
  gameCode: string;
  gameName: string;
  score: number;
  rank: number;
}

interface PlayerSeason {
  slug: string;
  name: string;
  status: string;
  rank: number;
  players: number;
  points: number;
}

interface PlayerAchievement {
  key: string;
  name: string;
  description: string;
  gameName: string;
  unlockedAt: string;
}

export interface PlayerProfile {
  isSelf: boolean;
  username: string;
  nakamaUserId?: string | null;
  avatarUrl: string | null;
  memberSince: string;
  initials?: string | null;
  bestScores: PlayerBestScore[] | null;
  seasons: PlayerSeason[];
  achievements: PlayerAchievement[];
}

export function fetchPlayer(ref: string): Promise<PlayerProfile | null> {
  return apiRequest<PlayerProfile>(buildPath(apiRoutes['v1.players.show'].path, { ref }));
}

export function uploadAvatar(file: File): Promise<UserProfile | null> {
  const form = new FormData();
  form.append('avatar', file, file.name);
  return apiRequest<UserProfile>(apiRoutes['v1.account.update_avatar'].path, {
    method: 'POST',
    body: form,
  });
}

export function removeAvatar(): Promise<UserProfile | null> {
  return apiRequest<UserProfile>(apiRoutes['v1.account.destroy_avatar'].path, {
    method: 'DELETE',
  });
}
