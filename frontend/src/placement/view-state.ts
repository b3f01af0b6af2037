// How VPX shows a table, read from the [Player] keys of VPinballX.ini.
import type { DisplayInfo } from '../native/types';
import { parseVpxIni, vpxIniValue } from '../vpx-ini';

export type ViewMode = 'desktop' | 'cabinet';

export interface ViewState {
  mode: ViewMode;
  display: number;
}

// A whole number written as such ("1", " +2 "), else null.
function parseIniInteger(value: unknown): number | null {
  if (typeof value !== 'string' || !/^\s*[+-]?\d+\s*$/.test(value)) return null;
  const number = Number(value);
  return Number.isSafeInteger(number) ? number : null;
}

export function primaryDisplayIndex(displays: readonly DisplayInfo[]): number {
  return (displays.find((d) => d.primary) ?? displays[0])?.index ?? 0;
}

// Without a display list, a stored non-negative Display is taken as it is.
export function viewStateFromIni(text: string, displays?: readonly DisplayInfo[]): ViewState {
  const values = parseVpxIni(text);
  const bgSet = parseIniInteger(vpxIniValue(values, 'Player', 'BGSet'));
  const mode: ViewMode = bgSet === 1 ? 'cabinet' : 'desktop';
  const stored = parseIniInteger(vpxIniValue(values, 'Player', 'Display'));
  if (displays === undefined) {
    return { mode, display: stored !== null && stored >= 0 ? stored : 0 };
  }
  const known = stored !== null && displays.some((d) => d.index === stored);
  return { mode, display: known ? stored : primaryDisplayIndex(displays) };
}
