// Where the DMD and the HUD go on screen: anchors as fractions of a display's free space,
// the per-table DMD settings, the DMD scale rule the native side uses too, and the pixel
// conversions of the placement editors.
import type { AnchorPosition, ColorDmdFormat, DmdLaunchConfig, Emulator } from '../native/types';
import { isRecord } from '../lib/is-record';

export interface Anchor {
  x: number;
  y: number;
}

// `display` null: the display VPX plays on.
export type AnchorWithDisplay = AnchorPosition;

export interface CabinetLayout {
  hud: AnchorWithDisplay;
  dmd: AnchorWithDisplay;
}

export interface ColorChoice {
  format: ColorDmdFormat;
  version: string;
}

export interface TableDmd {
  enabled: boolean;
  position?: Anchor;
  ini?: Record<string, string>;
  color?: ColorChoice;
  // Absent means VPinMAME.
  emulator?: 'zentolo';
}

const DEFAULT_DMD_POSITION: Readonly<Anchor> = Object.freeze({ x: 0, y: 0 });

export const HUD_POSITIONS = [
  { name: 'topLeft', x: 0, y: 0 },
  { name: 'topCenter', x: 0.5, y: 0 },
  { name: 'topRight', x: 1, y: 0 },
  { name: 'middleLeft', x: 0, y: 0.5 },
  { name: 'center', x: 0.5, y: 0.5 },
  { name: 'middleRight', x: 1, y: 0.5 },
  { name: 'bottomLeft', x: 0, y: 1 },
  { name: 'bottomCenter', x: 0.5, y: 1 },
  { name: 'bottomRight', x: 1, y: 1 },
] as const;

export type HudPositionName = (typeof HUD_POSITIONS)[number]['name'];

// The placement editors' boxes: the DMD keeps up to 8 px from the edges, the HUD 20 px.
export const DMD_BASE_WIDTH = 256;
export const DMD_BASE_HEIGHT = 84;
export const DMD_MARGIN = 8;
export const HUD_WIDTH = 540;
export const HUD_HEIGHT = 268;
export const HUD_MARGIN = 20;

export function defaultCabinetLayout(): CabinetLayout {
  return { hud: { x: 1, y: 0, display: null }, dmd: { x: 0, y: 0, display: null } };
}

const COLOR_VERSION = /^[A-Za-z0-9_]{1,64}$/;

function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

// A value that is not a finite number sits in the middle, as the native placement does.
export function clamp01(value: number): number {
  if (!Number.isFinite(value)) return 0.5;
  return Math.min(1, Math.max(0, value));
}

export function normalizeAnchor(value: unknown): Anchor | null {
  if (!isRecord(value) || !isFiniteNumber(value['x']) || !isFiniteNumber(value['y'])) return null;
  return { x: clamp01(value['x']), y: clamp01(value['y']) };
}

export function normalizeAnchorWithDisplay(value: unknown): AnchorWithDisplay | null {
  const anchor = normalizeAnchor(value);
  if (anchor === null || !isRecord(value)) return null;
  const display = value['display'];
  const kept = typeof display === 'number' && Number.isInteger(display) && display >= 0;
  return { ...anchor, display: kept ? display : null };
}

export function normalizeCabinetLayout(value: unknown): CabinetLayout {
  const fallback = defaultCabinetLayout();
  const stored = isRecord(value) ? value : {};
  return {
    hud: normalizeAnchorWithDisplay(stored['hud']) ?? fallback.hud,
    dmd: normalizeAnchorWithDisplay(stored['dmd']) ?? fallback.dmd,
  };
}

export function normalizeColorChoice(value: unknown): ColorChoice | null {
  if (!isRecord(value)) return null;
  const { format, version } = value;
  if (format !== 'pac' && format !== 'vni') return null;
  if (typeof version !== 'string' || !COLOR_VERSION.test(version)) return null;
  return { format, version };
}

function normalizeIni(value: unknown): Record<string, string> | null {
  if (!isRecord(value)) return null;
  const kept: Record<string, string> = {};
  for (const [key, entry] of Object.entries(value)) {
    if (typeof entry === 'string' || typeof entry === 'number' || typeof entry === 'boolean') {
      kept[key] = String(entry);
    }
  }
  return Object.keys(kept).length > 0 ? kept : null;
}

export function normalizeTableDmd(value: unknown): TableDmd | null {
  if (!isRecord(value)) return null;
  const dmd: TableDmd = { enabled: value['enabled'] === true };
  const position = normalizeAnchor(value['position']);
  if (position !== null) dmd.position = position;
  const ini = normalizeIni(value['ini']);
  if (ini !== null) dmd.ini = ini;
  const color = normalizeColorChoice(value['color']);
  if (color !== null) dmd.color = color;
  if (value['emulator'] === 'zentolo') dmd.emulator = 'zentolo';
  return dmd;
}

export function tableDmdPosition(dmd: TableDmd | null | undefined): Anchor {
  return dmd?.position ?? { ...DEFAULT_DMD_POSITION };
}

export function isColorDmdOn(
  dmd: TableDmd | null | undefined,
  userChoice: boolean | null | undefined,
): boolean {
  return dmd?.enabled === true && dmd.color !== undefined && userChoice !== false;
}

// The DMD is 256 x scale by 84 x scale pixels on a display of this size.
export function dmdScale(width: number, height: number): number {
  return Math.max(
    1,
    Math.min(
      Math.round((0.27 * width) / DMD_BASE_WIDTH),
      Math.floor((0.25 * height) / DMD_BASE_HEIGHT),
      Math.floor(width / DMD_BASE_WIDTH),
    ),
  );
}

export function anchorMargin(available: number, size: number, maximumMargin: number): number {
  return Math.min(maximumMargin, Math.max(0, Math.floor((available - size) / 2)));
}

export function anchorToPixel(
  available: number,
  size: number,
  fraction: number,
  maximumMargin = 0,
): number {
  const margin = anchorMargin(available, size, maximumMargin);
  return margin + Math.round(Math.max(0, available - 2 * margin - size) * clamp01(fraction));
}

export function pixelToAnchor(
  available: number,
  size: number,
  position: number,
  maximumMargin = 0,
): number {
  const margin = anchorMargin(available, size, maximumMargin);
  const free = available - 2 * margin - size;
  return free <= 0 ? 0.5 : clamp01((position - margin) / free);
}

export function displayOrFallback(anchor: AnchorWithDisplay, fallback: number): number {
  return anchor.display ?? fallback;
}

// The launch flow adds the display; the builder leaves it null.
export function buildDmdLaunchConfig(
  dmd: TableDmd | null | undefined,
  positionOverride: unknown,
  colorDir: string | null = null,
  fallbackPosition: Anchor | null = null,
): DmdLaunchConfig {
  const position =
    normalizeAnchor(positionOverride) ?? fallbackPosition ?? dmd?.position ?? DEFAULT_DMD_POSITION;
  const emulator: Emulator = dmd?.emulator ?? 'vpinmame';
  return {
    enabled: dmd?.enabled === true,
    x: position.x,
    y: position.y,
    ini: { ...(dmd?.ini ?? {}) },
    colorDir,
    display: null,
    emulator,
  };
}
