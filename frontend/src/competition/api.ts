// The competition calls of the web API (plain requests: no time-out, no retry).
import { apiRequest } from '../api/request';
import { apiRoutes, buildPath } from '../api/routes';
import type { AdventCalendar, Season, StandingsReply, Tournament } from './types';

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export async function fetchActiveTournaments(): Promise<Tournament[]> {
  return list<Tournament>(await apiRequest(apiRoutes['v1.tournaments.active'].path));
}

export function participateInTournament(publicId: string): Promise<unknown> {
  return apiRequest(buildPath(apiRoutes['v1.tournaments.participate'].path, { publicId }), {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
  });
}

export function fetchCurrentSeason(): Promise<Season | null> {
  return apiRequest<Season>(apiRoutes['v1.seasons.current'].path);
}

export async function fetchSeasons(): Promise<Season[]> {
  return list<Season>(await apiRequest(apiRoutes['v1.seasons.index'].path));
}

export async function fetchSeasonTournaments(publicId: string): Promise<Tournament[]> {
  return list<Tournament>(
    await apiRequest(buildPath(apiRoutes['v1.seasons.tournaments'].path, { publicId })),
  );
}

export function fetchSeasonStandings(publicId: string): Promise<StandingsReply | null> {
  return apiRequest<StandingsReply>(
    buildPath(apiRoutes['v1.seasons.standings'].path, { publicId }),
  );
}

// A calendar that names no next door has none.
export async function fetchAdventCalendar(): Promise<AdventCalendar | null> {
  const value = await apiRequest<AdventCalendar | null>(apiRoutes['v1.advent.current'].path);
  return value === null ? null : { ...value, next: value.next ?? null };
}
