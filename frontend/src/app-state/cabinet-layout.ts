// The cabinet layout kept in app.json, the HUD anchor each table remembers, and what a
// launch sends as the HUD's place.
import { isRecord } from '../lib/is-record';
import { onNativeEvent } from '../native/events';
import type { DisplayInfo } from '../native/types';
import { getConfig, setConfig } from './app-config';
import { readVpxIni } from '../vpx-ini';
import {
  normalizeAnchorWithDisplay,
  normalizeCabinetLayout,
  type AnchorWithDisplay,
  type CabinetLayout,
} from '../placement/table-dmd';
import { viewStateFromIni, type ViewState } from '../placement/view-state';

// Page-wide: the table whose HUD moves are remembered, and the one HUD_MOVED listener.
let currentTable: string | null = null;
let listening: Promise<void> | null = null;
// Read-modify-write of hud_positions_cabinet, one at a time.
let hudWrites: Promise<void> = Promise.resolve();

async function getLayout(): Promise<CabinetLayout> {
  return normalizeCabinetLayout(await getConfig('cabinet_layout'));
}

async function setLayout(layout: CabinetLayout): Promise<void> {
  await setConfig('cabinet_layout', normalizeCabinetLayout(layout));
}

// An unreadable file reads as the desktop view.
async function viewState(displays?: readonly DisplayInfo[]): Promise<ViewState> {
  try {
    return viewStateFromIni(await readVpxIni(), displays);
  } catch {
    return { mode: 'desktop', display: 0 };
  }
}

async function isCabinet(): Promise<boolean> {
  return (await viewState()).mode === 'cabinet';
}

async function storedHudPositions(): Promise<Record<string, unknown>> {
  const stored: unknown = await getConfig('hud_positions_cabinet');
  return isRecord(stored) ? { ...stored } : {};
}

async function getHudPosition(code: string): Promise<AnchorWithDisplay | null> {
  const positions = await storedHudPositions();
  return Object.hasOwn(positions, code) ? normalizeAnchorWithDisplay(positions[code]) : null;
}

function changeHudPositions(
  change: (positions: Record<string, unknown>) => boolean,
): Promise<void> {
  const run = hudWrites.then(async () => {
    const positions = await storedHudPositions();
    if (change(positions)) {
      await setConfig('hud_positions_cabinet', positions as Record<string, AnchorWithDisplay>);
    }
  });
  hudWrites = run.catch(() => undefined);
  return run;
}

// An anchor that does not normalise is ignored.
function setHudPosition(code: string, anchor: unknown): Promise<void> {
  const normalized = normalizeAnchorWithDisplay(anchor);
  if (normalized === null) return Promise.resolve();
  return changeHudPositions((positions) => {
    positions[code] = normalized;
    return true;
  });
}

function resetHudPosition(code: string): Promise<void> {
  return changeHudPositions((positions) => Reflect.deleteProperty(positions, code));
}

function onHudMoved(payload: unknown): void {
  const table = currentTable;
  if (table === null || normalizeAnchorWithDisplay(payload) === null) return;
  setHudPosition(table, payload).catch((error: unknown) => {
    console.warn('[hud] cannot store the HUD position', error);
  });
}

// A failed registration is forgotten, so that the next launch tries again.
function ensureHudListener(): Promise<void> {
  listening ??= onNativeEvent('HUD_MOVED', onHudMoved).then(
    () => undefined,
    (error: unknown) => {
      listening = null;
      console.warn('[hud] cannot listen for HUD moves', error);
    },
  );
  return listening;
}

// Called before every launch: the anchor to send, or null in the desktop view, where the
// native side places the HUD itself.
async function hudForLaunch(code: string): Promise<AnchorWithDisplay | null> {
  if ((await viewState()).mode !== 'cabinet') {
    currentTable = null;
    return null;
  }
  currentTable = code;
  await ensureHudListener();
  return (await getHudPosition(code)) ?? (await getLayout()).hud;
}

export function useCabinetLayout() {
  return {
    getLayout,
    setLayout,
    viewState,
    isCabinet,
    getHudPosition,
    setHudPosition,
    resetHudPosition,
    hudForLaunch,
  };
}

// For tests: a fresh page.
export function resetCabinetLayoutForTests(): void {
  currentTable = null;
  listening = null;
  hudWrites = Promise.resolve();
}
