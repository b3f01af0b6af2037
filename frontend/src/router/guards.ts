// The navigation rules, as pure decisions over the target and the page's state.
import { consoleTwin, desktopTwin, type RouteLocationLike, type TwinTarget } from './twins';

export interface GuardTarget extends RouteLocationLike {
  // Names of the matched route records, outermost first.
  matched: string[];
  isPlayer: boolean;
  inConsoleTree: boolean;
}

interface GuardState {
  isBooted: boolean;
  consoleActive: boolean;
}

type GuardDecision = { proceed: true } | { proceed: false; redirect: TwinTarget };

function isUnderMain(to: Pick<GuardTarget, 'matched'>): boolean {
  return to.matched.includes('main');
}

export function decideNavigation(to: GuardTarget, state: GuardState): GuardDecision {
  if (to.name !== 'boot' && !state.isBooted && !to.isPlayer) {
    return { proceed: false, redirect: { name: 'boot' } };
  }
  const twin = twinOnConsoleChange(to, state.consoleActive);
  return twin === null ? { proceed: true } : { proceed: false, redirect: twin };
}

type ConsoleAfterAction = 'suspend' | 'resume' | null;

export function consoleActionAfter(
  to: Pick<GuardTarget, 'name' | 'matched' | 'inConsoleTree'>,
  consoleEnabled: boolean,
  consoleSuspended: boolean,
): ConsoleAfterAction {
  if (consoleEnabled && !consoleSuspended && (to.name === 'setup' || to.name === 'login')) {
    return 'suspend';
  }
  if (consoleSuspended && (isUnderMain(to) || to.inConsoleTree)) return 'resume';
  return null;
}

// The twin of a route that lies in the other interface's tree, with the fallbacks when it
// has none; null when the route belongs to the interface shown. Serves both the guard and
// the move on a change of the console's effective state.
export function twinOnConsoleChange(to: GuardTarget, consoleActive: boolean): TwinTarget | null {
  if (consoleActive && isUnderMain(to)) return consoleTwin(to) ?? { name: 'console-home' };
  if (!consoleActive && to.inConsoleTree) return desktopTwin(to) ?? { name: 'main-home' };
  return null;
}
