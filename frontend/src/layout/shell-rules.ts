// The shell's small rules: which way a page change slides, what the play button shows and
// how the season chip writes points.
import type { PresenceSources } from '../online';

const pageOrder: Record<string, number> = {
  'main-play': 0,
  'nakama-match': 0,
  'main-home': 1,
  'main-library': 2,
  'main-store': 3,
  'main-table': 3,
  'main-competition': 4,
  'main-season': 4,
  'main-achievements': 4,
  'main-settings': 5,
};

export type PageTransition = 'page-slide-forward' | 'page-slide-backward';

export function pageTransitionName(from: unknown, to: unknown): PageTransition {
  if (from === 'main-store' && to === 'main-table') return 'page-slide-forward';
  if (from === 'main-table' && to === 'main-store') return 'page-slide-backward';
  const before = typeof from === 'string' ? pageOrder[from] : undefined;
  const after = typeof to === 'string' ? pageOrder[to] : undefined;
  if (before === undefined || after === undefined || before === after) return 'page-slide-forward';
  return after > before ? 'page-slide-forward' : 'page-slide-backward';
}

// The pages one click of the shell or of a page opens, whose code loads ahead of the click
// (a required parameter stands for any value).
export const preloadedPages: readonly string[] = [
  '/main/home',
  '/main/library',
  '/main/store',
  '/main/table/-',
  '/main/competition',
  '/main/advent',
  '/main/play',
  '/main/profile',
];

type PlayButtonState = 'launching' | 'solo' | 'match' | 'lobby' | 'idle';

export function playButtonState(sources: PresenceSources): PlayButtonState {
  if (sources.soloStarting && !sources.soloInPlay) return 'launching';
  if (sources.soloInPlay) return 'solo';
  if (sources.inMatch) {
    return sources.matchPhase === 'IN_GAME' || sources.matchPhase === 'WAIT_FOR_END'
      ? 'match'
      : 'lobby';
  }
  return 'idle';
}

export const playButtonLabels: Record<PlayButtonState, string> = {
  launching: 'shell.play.launching',
  solo: 'shell.play.inGame',
  match: 'shell.play.inGame',
  lobby: 'shell.play.lobby',
  idle: 'shell.play.play',
};

// 12345 reads 12.345 in every language.
export function seasonPoints(points: number): string {
  return new Intl.NumberFormat('en-US').format(points).replaceAll(',', '.');
}

export interface NavEntry {
  route: string;
  label: string;
  tour: string;
  activeOn: readonly string[];
}

export const navEntries: readonly NavEntry[] = [
  { route: 'main-home', label: 'nav.home', tour: 'tour-nav-home', activeOn: ['main-home'] },
  {
    route: 'main-library',
    label: 'nav.library',
    tour: 'tour-nav-library',
    activeOn: ['main-library'],
  },
  {
    route: 'main-store',
    label: 'nav.store',
    tour: 'tour-nav-store',
    activeOn: ['main-store', 'main-table'],
  },
  {
    route: 'main-competition',
    label: 'nav.competition',
    tour: 'tour-nav-competition',
    activeOn: ['main-competition', 'main-season'],
  },
  { route: 'main-advent', label: 'nav.advent', tour: 'tour-nav-advent', activeOn: ['main-advent'] },
];
