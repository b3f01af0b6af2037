// Competition records of the web API, with the fields the views read.

export type TournamentStatus = 'scheduled' | 'active' | 'closing' | 'closed' | 'not_counted';

export interface Tournament {
  publicId: string;
  name: string;
  startsAt: string;
  endsAt: string;
  status: TournamentStatus;
  registered: boolean;
  autoRegister: boolean;
  advent: { dayNumber: number } | null;
  season: { publicId: string } | null;
  game: { code: string; name: string; slug: string; logoUrl?: string };
  nakamaLeaderboardId: string;
  winner: string | null;
  myResult: { rank: number; points: number } | null;
  participants: number;
}

export interface Season {
  publicId: string;
  name: string;
  slug: string;
  startsAt: string;
  endsAt: string;
  status: string;
  isCurrent: boolean;
  tournamentCount: number;
}

export interface Standing {
  rank: number;
  score: number;
  ownerId: string;
  username: string;
  avatarUrl: string | null;
}

export interface StandingsReply {
  season: Season | null;
  standings: Standing[];
}

export interface StandingsEntry {
  season: Season | null;
  standings: Standing[];
  fetchedAt: number;
}

type DoorState = 'locked' | 'live' | 'ended';

export interface AdventDoor {
  dayNumber: number;
  state: DoorState;
  unlocksAt: string;
  endsAt: string;
  game: { code: string; name: string; logoUrl?: string; brand?: { name: string } } | null;
  tournament: {
    publicId: string;
    name: string;
    startsAt: string;
    endsAt: string;
    status: TournamentStatus;
    nakamaLeaderboardId?: string;
  } | null;
  winner: string | null;
  myResult: { rank: number; points: number } | null;
  participants: number;
}

export interface AdventCalendar {
  name: string;
  isRunning: boolean;
  todayDayNumber: number;
  serverNow: string;
  unlockHour: number;
  closeHour: number;
  season: { publicId: string } | null;
  next: { dayNumber: number; unlocksAt: string } | null;
  days: AdventDoor[];
}
