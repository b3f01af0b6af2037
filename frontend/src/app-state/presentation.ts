// How the page and its window are presented: the colour scheme's and console mode's marks on
// the document, and console mode's window calls. The first show applies them from the stored
// values before any store exists; the stores apply every later change.
import { errorToText } from '../lib/error-utils';
import { setWindowDecorations, setWindowFullscreen } from '../native/window';

export type ColorScheme = 'dark' | 'light';

export function colorSchemeOf(stored: unknown): ColorScheme {
  return stored === 'light' ? 'light' : 'dark';
}

export function applyColorScheme(scheme: ColorScheme): void {
  const dark = scheme === 'dark';
  document.documentElement.classList.toggle('dark', dark);
  document.body.classList.toggle('dark', dark);
}

export interface ConsolePresentation {
  active: boolean;
  // Kept as stored: an unknown value means neither fullscreen nor decorations.
  displayMode: string;
}

export function consolePresentationOf(
  storedActive: unknown,
  storedMode: unknown,
): ConsolePresentation {
  return {
    active: storedActive === true,
    displayMode: typeof storedMode === 'string' ? storedMode : 'fullscreen',
  };
}

export function applyConsoleDocument(on: boolean): void {
  document.documentElement.classList.toggle('console-mode', on);
  document.body.classList.toggle('console-mode', on);
  document.documentElement.style.colorScheme = on ? 'dark' : '';
}

async function logWindowFailure(
  on: boolean,
  mode: string,
  call: () => Promise<unknown>,
): Promise<void> {
  try {
    await call();
  } catch (error) {
    console.error(
      `[console-mode] applyConsoleModeFullscreen(${String(on)}, ${mode}) failed: ${errorToText(error)}`,
    );
  }
}

// Both are sent at once: the shell carries them out in this order, each even when the other
// one fails, and the page waits for one round trip instead of two.
export async function applyConsoleWindow(on: boolean, mode: string): Promise<void> {
  await Promise.all([
    logWindowFailure(on, mode, () => setWindowFullscreen(on && mode === 'fullscreen')),
    logWindowFailure(on, mode, () => setWindowDecorations(on && mode === 'windowed')),
  ]);
}
