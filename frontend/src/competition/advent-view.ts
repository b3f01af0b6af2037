// What the advent page decides from the calendar: the door shown, a door's tournament, lamps.
import { isDoorOpen } from './helpers';
import type { AdventCalendar, AdventDoor, Tournament } from './types';

export function shownDoor(
  calendar: AdventCalendar | null,
  selectedDay: number | null,
): AdventDoor | null {
  if (calendar === null) return null;
  const open = calendar.days.filter(isDoorOpen);
  const selected = open.find((d) => d.dayNumber === selectedDay);
  if (selected !== undefined) return selected;
  const today = open.find((d) => d.dayNumber === calendar.todayDayNumber);
  return today ?? open.at(-1) ?? null;
}

// The tournament to play for a door: the active one when listed, else one built from the door.
export function doorTournament(door: AdventDoor, active: Tournament[]): Tournament | null {
  const own = door.tournament;
  if (own === null || !door.game?.code) return null;
  const listed = active.find((t) => t.publicId === own.publicId);
  if (listed !== undefined) return listed;
  return {
    publicId: own.publicId,
    name: own.name,
    startsAt: own.startsAt,
    endsAt: own.endsAt,
    status: own.status,
    nakamaLeaderboardId: own.nakamaLeaderboardId ?? '',
    registered: false,
    autoRegister: true,
    advent: { dayNumber: door.dayNumber },
    season: null,
    game: { code: door.game.code, name: door.game.name, slug: door.game.code },
    winner: null,
    myResult: null,
    participants: door.participants,
  };
}

export type LampTone = 'off' | 'live' | 'red' | 'amber';

export function lampTone(door: Pick<AdventDoor, 'state' | 'dayNumber'>): LampTone {
  if (door.state === 'locked') return 'off';
  if (door.state === 'live') return 'live';
  return door.dayNumber % 2 === 1 ? 'red' : 'amber';
}

export const hourLabel = (hour: number) => `${String(hour).padStart(2, '0')}h`;

export const dayLabel = (day: number) => String(day).padStart(2, '0');

// The hero's countdown: to today's door's end, else to the next door's opening.
export function heroCountdownTarget(
  calendar: AdventCalendar,
  today: AdventDoor | null,
): { kind: 'ends'; at: string } | { kind: 'next'; at: string; day: number } | null {
  if (today !== null) return { kind: 'ends', at: today.endsAt };
  if (calendar.next !== null) {
    return { kind: 'next', at: calendar.next.unlocksAt, day: calendar.next.dayNumber };
  }
  return null;
}

interface AdventPlayDeps {
  active: () => Tournament[];
  refreshActive: () => Promise<void>;
  playTournament: (t: Tournament) => Promise<unknown>;
  showError: (text: string) => void;
}

// Plays a door's tournament, one request at a time; the active list is reloaded first
// when it lacks the door's table.
export function createAdventPlay(deps: AdventPlayDeps) {
  let running = false;
  return {
    get busy() {
      return running;
    },
    async play(door: AdventDoor, onBusy: (busy: boolean) => void = () => undefined) {
      if (running) return;
      const code = door.game?.code ?? '';
      running = true;
      onBusy(true);
      try {
        if (!deps.active().some((t) => t.game.code === code)) await deps.refreshActive();
        const tournament = doorTournament(door, deps.active());
        if (tournament !== null) await deps.playTournament(tournament);
      } catch (error) {
        deps.showError(error instanceof Error ? error.message : String(error));
      } finally {
        running = false;
        onBusy(false);
      }
    },
  };
}
