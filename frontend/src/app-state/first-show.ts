// The main window's first show. The built page loads this module as a script of its own ahead of
// the start chunk (and the page imports it first), so the window shows while that chunk is still
// fetched and parsed, once the stored colours and console mode are applied: until the app is
// mounted it shows the page's background. Where the shell handed no start entries over, the
// values are a store read away and the page's start shows it instead.
import { hasBridge } from '../native/bridge';
import { showCurrentWindow } from '../native/window';
import { startConfigNow } from './app-config';
import {
  applyColorScheme,
  applyConsoleDocument,
  applyConsoleWindow,
  colorSchemeOf,
  consolePresentationOf,
  type ConsolePresentation,
} from './presentation';

interface StartPresentation extends ConsolePresentation {
  windowCalls: Promise<void>;
}

let shown = false;
let presented: StartPresentation | null = null;

function showPresented(): void {
  const scheme = startConfigNow('colorScheme');
  if (!hasBridge() || scheme === undefined) return;
  applyColorScheme(colorSchemeOf(scheme));
  const console = consolePresentationOf(
    startConfigNow('consoleMode'),
    startConfigNow('consoleDisplayMode'),
  );
  applyConsoleDocument(console.active);
  // The shell carries calls out in the order they come: the window is presented before it shows.
  presented = { ...console, windowCalls: applyConsoleWindow(console.active, console.displayMode) };
  showCurrentWindow().catch(() => undefined);
  shown = true;
}

export function shownAtStart(): boolean {
  return shown;
}

// The window calls the first show made for this presentation, once: console mode's start waits
// for them instead of sending its own. Null where it made none for it.
export function takeStartWindowCalls(console: ConsolePresentation): Promise<void> | null {
  const made = presented;
  presented = null;
  if (made === null || made.active !== console.active || made.displayMode !== console.displayMode) {
    return null;
  }
  return made.windowCalls;
}

showPresented();
