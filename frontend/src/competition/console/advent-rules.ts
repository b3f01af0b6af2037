// What the console advent page decides from the calendar: the doors shown and their cards,
// the banner's lamps and counter, what selecting a door does and the confirm hint.
import {
  doorTournament,
  formatCountdown,
  heroCountdownTarget,
  isDoorOpen,
  lampTone,
  leaderboardIdOf,
  seasonLeaderboardId,
  type AdventCalendar,
  type AdventDoor,
  type LampTone,
  type Tournament,
} from '..';
import { formatDate } from '../../i18n/format';

type Translate = (key: string, params?: Record<string, unknown>) => string;

export type AdventTab = 'doors' | 'standings';
export const adventTabs: readonly AdventTab[] = ['doors', 'standings'];

// The open doors from the highest day down, then the next locked door.
export function adventDoors(calendar: AdventCalendar | null): AdventDoor[] {
  if (calendar === null) return [];
  const open = calendar.days.filter(isDoorOpen).sort((a, b) => b.dayNumber - a.dayNumber);
  const nextDay = calendar.next?.dayNumber;
  const next = calendar.days.find((d) => d.dayNumber === nextDay && !isDoorOpen(d));
  return next === undefined ? open : [...open, next];
}

// The chosen door when it is still shown, else the first one.
export function chosenDoor(doors: AdventDoor[], chosenDay: number | null): AdventDoor | null {
  return doors.find((d) => d.dayNumber === chosenDay) ?? doors[0] ?? null;
}

// One lamp per day of the calendar, in day order.
export function adventLamps(calendar: AdventCalendar): { day: number; tone: LampTone }[] {
  return calendar.days
    .slice()
    .sort((a, b) => a.dayNumber - b.dayNumber)
    .map((d) => ({ day: d.dayNumber, tone: lampTone(d) }));
}

// A counter: the time left until at, read from the server-corrected now.
export function counterText(at: string, now: number, t: Translate): string {
  const target = Date.parse(at);
  return formatCountdown(Number.isNaN(target) ? 0 : target - now, t('advent.daysShort'));
}

// The banner's dot-matrix panel: today's door's end, else the next door's opening.
export function bannerPanel(
  calendar: AdventCalendar,
  today: AdventDoor | null,
  now: number,
  t: Translate,
): { label: string; time: string } | null {
  const target = heroCountdownTarget(calendar, today);
  if (target === null) return null;
  const label =
    target.kind === 'ends' ? t('advent.dmdEnds') : t('advent.dmdNext', { day: target.day });
  return { label, time: counterText(target.at, now, t) };
}

type DoorTone = 'live' | 'neutral' | 'gold';

export interface DoorCard {
  day: number;
  state: AdventDoor['state'];
  title: string;
  category: string;
  tone: DoorTone;
  cover: string | null;
  logo: string | null;
  code: string;
  icon: 'lock' | 'gift';
  badge: string | null;
  meta: string;
}

interface DoorArt {
  coverFor: (code: string) => string | null;
  logoFor: (code: string, fallback?: string | null) => string | null;
}

export function doorCard(door: AdventDoor, now: number, t: Translate, art: DoorArt): DoorCard {
  const locked = door.state === 'locked';
  const code = door.game?.code ?? '';
  const doorName = t('advent.doorOfTheDay', { day: door.dayNumber });
  let meta: string;
  if (locked) meta = t('console.advent.opensIn', { time: counterText(door.unlocksAt, now, t) });
  else if (door.state === 'live')
    meta = t('console.advent.endsIn', { time: counterText(door.endsAt, now, t) });
  else if (door.winner?.trim()) meta = t('console.advent.wonBy', { name: door.winner.trim() });
  else meta = formatDate(door.unlocksAt, { month: 'short', year: undefined });
  return {
    day: door.dayNumber,
    state: door.state,
    title: locked ? doorName : door.game?.name.trim() || t('common.dash'),
    category: doorName,
    tone: door.state === 'live' ? 'live' : locked ? 'neutral' : 'gold',
    cover: locked || code === '' ? null : art.coverFor(code),
    logo: locked ? null : art.logoFor(code, door.game?.logoUrl ?? null),
    code,
    icon: locked ? 'lock' : 'gift',
    badge: door.state === 'live' ? t('console.advent.live') : null,
    meta,
  };
}

type DoorSelection =
  { kind: 'none' } | { kind: 'table'; code: string } | { kind: 'play'; record: Tournament };

// Locked doors and doors without a table do nothing; an ended door opens its table; else its
// tournament is played: the active record when listed, else one built from the door.
export function doorSelection(door: AdventDoor, active: Tournament[]): DoorSelection {
  const code = door.game?.code ?? '';
  if (door.state === 'locked' || code === '') return { kind: 'none' };
  if (door.state === 'ended') return { kind: 'table', code };
  const record = doorTournament(door, active);
  return record === null ? { kind: 'none' } : { kind: 'play', record };
}

// The confirm hint's text key for the chosen door, or null for none.
export function confirmHint(door: AdventDoor | null): string | null {
  if (door === null || door.state === 'locked') return null;
  return door.state === 'live' ? 'console.advent.play' : 'console.advent.details';
}

// The chosen door's leaderboard, when it is open and has a tournament.
export function doorBoard(door: AdventDoor | null): { id: string; tableName: string } | null {
  if (door === null || !isDoorOpen(door) || door.tournament === null) return null;
  return { id: leaderboardIdOf(door.tournament), tableName: door.game?.name ?? '' };
}

// The calendar season's leaderboard: the id it names, else the one built from its public id.
export function adventBoardId(calendar: AdventCalendar | null): string | null {
  const season: { publicId: string; nakamaLeaderboardId?: string | null } | null =
    calendar?.season ?? null;
  if (season === null) return null;
  const named = season.nakamaLeaderboardId?.trim() ?? '';
  return named !== '' ? named : seasonLeaderboardId(season.publicId);
}
