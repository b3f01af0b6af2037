// What the console shell shows, worked out from plain data: side-menu entries, hint-bar
// hints, the clock and the status bar's avatar letters.
import { hintOrder, type ConsoleHint } from '../action-registry';

export type SideMenuSection =
  'home' | 'library' | 'store' | 'competition' | 'advent' | 'friends' | 'profile' | 'settings';

export interface SideMenuEntry {
  section: SideMenuSection;
  route: string;
  badge: number;
}

const sections: readonly SideMenuSection[] = [
  'home',
  'library',
  'store',
  'competition',
  'advent',
  'friends',
  'profile',
  'settings',
];

export function sideMenuEntries(state: {
  adventRunning: boolean;
  friendRequests: number;
}): SideMenuEntry[] {
  return sections
    .filter((section) => section !== 'advent' || state.adventRunning)
    .map((section) => ({
      section,
      route: `console-${section}`,
      badge: section === 'friends' ? state.friendRequests : 0,
    }));
}

// What the defaults would do in the top scope: a select needs something to select (a modal
// with nothing focused has nothing), and a scope that takes Back itself without a label (a
// blocking modal) gives no back hint.
interface HintScope {
  canSelect: boolean;
  ownsBack: boolean;
}

// The top scope's hints, with a select and a back hint when the scope gives none, in the hint
// bar's order. `notification` is the action label of the notification that Y runs first (none in a
// modal): that run wins over the page's own Y, so its hint does too.
export function shellHints(
  hints: readonly ConsoleHint[],
  labels: { select: string; back: string; notification?: string | null },
  scope: HintScope = { canSelect: true, ownsBack: false },
): ConsoleHint[] {
  const notification = labels.notification ?? null;
  const result =
    notification === null
      ? [...hints]
      : [
          ...hints.filter((hint) => hint.action !== 'y'),
          { action: 'y' as const, label: notification },
        ];
  if (scope.canSelect && !result.some((hint) => hint.action === 'confirm')) {
    result.push({ action: 'confirm', label: labels.select });
  }
  if (!scope.ownsBack && !result.some((hint) => hint.action === 'back')) {
    result.push({ action: 'back', label: labels.back });
  }
  return result.sort((a, b) => hintOrder.indexOf(a.action) - hintOrder.indexOf(b.action));
}

// Hours and minutes, two digits each, on a 24-hour clock in both languages.
export function formatClock(date: Date, locale: string): string {
  return new Intl.DateTimeFormat(locale, {
    hour: '2-digit',
    minute: '2-digit',
    hourCycle: 'h23',
  }).format(date);
}

export function statusInitials(profile: { initials?: unknown; username?: unknown } | null): string {
  const initials = typeof profile?.initials === 'string' ? profile.initials.trim() : '';
  if (initials !== '') return Array.from(initials).slice(0, 3).join('').toUpperCase();
  const username = typeof profile?.username === 'string' ? profile.username.trim() : '';
  if (username !== '') return Array.from(username).slice(0, 3).join('').toUpperCase();
  return '?';
}

export type PageTransition = 'c-zoom-in' | 'c-zoom-out' | 'c-fade-lift';

export function pageTransition(from: number, to: number): PageTransition {
  if (to > from) return 'c-zoom-in';
  if (to < from) return 'c-zoom-out';
  return 'c-fade-lift';
}
