// How VPX shows a table, read from the [Player] keys of VPinballX.ini.
import type { DisplayInfo } from '../native/types';
import { parseVpxIni } from '../vpx-ini';

export type ViewMode = 'desktop' | 'cabinet';

export interface ViewState {
  mode: ViewMode;
  display: number;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// VPX reads names without regard to case; the first spelling found wins.
function entry(values: Record<string, unknown>, name: string): unknown {
  const key = Object.keys(values).find((k) => k.toLowerCase() === name.toLowerCase());
  return key === undefined ? undefined : values[key];
}

// A whole number written as such ("1", " +2 "), else null.
export function parseIniInteger(value: unknown): number | null {
  if (typeof value !== 'string' || !/^\s*[+-]?\d+\s*$/.test(value)) return null;
  const number = Number(value);
  return Number.isSafeInteger(number) ? number : null;
}

export function primaryDisplayIndex(displays: readonly DisplayInfo[]): number {
  return (displays.find((d) => d.primary) ?? displays[0])?.index ?? 0;
}

// Without a display list, a stored non-negative Display is taken as it is.
export function viewStateFromIni(text: string, displays?: readonly DisplayInfo[]): ViewState {
  const section = entry(parseVpxIni(text), 'Player');
  const player = isRecord(section) ? section : {};
  const mode: ViewMode = parseIniInteger(entry(player, 'BGSet')) === 1 ? 'cabinet' : 'desktop';
  const stored = parseIniInteger(entry(player, 'Display'));
  if (displays === undefined) {
    return { mode, display: stored !== null && stored >= 0 ? stored : 0 };
  }
  const known = stored !== null && displays.some((d) => d.index === stored);
  return { mode, display: known ? stored : primaryDisplayIndex(displays) };
}
