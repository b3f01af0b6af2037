// The graphics wizard's rules: its steps, the [Player] keys its finish writes, and the
// layout preview's geometry (real pixels of each display, drawn at the preview's scale).
import type { DisplayInfo } from '../../native/types';
import {
  anchorToPixel,
  DMD_BASE_HEIGHT,
  DMD_BASE_WIDTH,
  DMD_MARGIN,
  dmdScale,
  HUD_HEIGHT,
  HUD_MARGIN,
  HUD_WIDTH,
  pixelToAnchor,
  type Anchor,
  type CabinetLayout,
  type ViewMode,
} from '../../placement';
import type { VpxIniEdits } from '../../vpx-ini';

type WizardStep = 'viewMode' | 'layout';
export type LayoutBox = 'dmd' | 'hud';

export interface WizardDraft {
  viewMode: ViewMode;
  display: number;
  layout: CabinetLayout;
}

const PREVIEW_MAX_WIDTH = 560;
const PREVIEW_MAX_HEIGHT = 240;

// Drawn when the display list is empty: one portrait cabinet screen.
const STAND_IN_DISPLAY: Readonly<DisplayInfo> = Object.freeze({
  index: 0,
  left: 0,
  top: 0,
  width: 1080,
  height: 1920,
  primary: true,
});

export function wizardSteps(mode: ViewMode): WizardStep[] {
  return mode === 'cabinet' ? ['viewMode', 'layout'] : ['viewMode'];
}

// A chosen display that is not in the list leaves the window keys as they are.
export function finishEdits(draft: WizardDraft, displays: readonly DisplayInfo[]): VpxIniEdits {
  if (draft.viewMode === 'desktop') return { Player: { BGSet: '0' } };
  const chosen = displays.find((d) => d.index === draft.display);
  if (chosen === undefined) return { Player: { BGSet: '1' } };
  return {
    Player: {
      BGSet: '1',
      Display: String(chosen.index),
      FullScreen: '0',
      Width: String(chosen.width),
      Height: String(chosen.height),
    },
  };
}

interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

interface PreviewScreen {
  display: DisplayInfo;
  rect: Rect;
}

interface Preview {
  scale: number;
  width: number;
  height: number;
  origin: { left: number; top: number };
  screens: PreviewScreen[];
}

function previewDisplays(displays: readonly DisplayInfo[]): DisplayInfo[] {
  return displays.length > 0 ? [...displays] : [{ ...STAND_IN_DISPLAY }];
}

export function buildPreview(displays: readonly DisplayInfo[]): Preview {
  const list = previewDisplays(displays);
  const left = Math.min(...list.map((d) => d.left));
  const top = Math.min(...list.map((d) => d.top));
  const right = Math.max(...list.map((d) => d.left + d.width));
  const bottom = Math.max(...list.map((d) => d.top + d.height));
  const unionWidth = Math.max(1, right - left);
  const unionHeight = Math.max(1, bottom - top);
  const scale = Math.min(PREVIEW_MAX_WIDTH / unionWidth, PREVIEW_MAX_HEIGHT / unionHeight);
  return {
    scale,
    width: unionWidth * scale,
    height: unionHeight * scale,
    origin: { left, top },
    screens: list.map((display) => ({
      display,
      rect: {
        left: (display.left - left) * scale,
        top: (display.top - top) * scale,
        width: display.width * scale,
        height: display.height * scale,
      },
    })),
  };
}

// The box's own display, else the play display, else the first one.
export function boxDisplay(
  chosen: number | null,
  playDisplay: number,
  displays: readonly DisplayInfo[],
): DisplayInfo {
  const list = previewDisplays(displays);
  const find = (index: number | null) =>
    index === null ? undefined : list.find((d) => d.index === index);
  return find(chosen) ?? find(playDisplay) ?? (list[0] as DisplayInfo);
}

export function boxSize(box: LayoutBox, display: DisplayInfo) {
  if (box === 'hud') return { width: HUD_WIDTH, height: HUD_HEIGHT, margin: HUD_MARGIN };
  const scale = dmdScale(display.width, display.height);
  return { width: DMD_BASE_WIDTH * scale, height: DMD_BASE_HEIGHT * scale, margin: DMD_MARGIN };
}

// The box at its anchor, in preview pixels from the preview's top left corner.
export function boxRect(
  box: LayoutBox,
  anchor: Anchor,
  display: DisplayInfo,
  preview: Preview,
): Rect {
  const size = boxSize(box, display);
  const x = anchorToPixel(display.width, size.width, anchor.x, size.margin);
  const y = anchorToPixel(display.height, size.height, anchor.y, size.margin);
  return {
    left: (display.left - preview.origin.left + x) * preview.scale,
    top: (display.top - preview.origin.top + y) * preview.scale,
    width: size.width * preview.scale,
    height: size.height * preview.scale,
  };
}

function round3(value: number): number {
  return Math.round(value * 1000) / 1000;
}

// The anchor of a box whose top left corner is dragged to (left, top) in preview pixels.
export function anchorAt(
  box: LayoutBox,
  display: DisplayInfo,
  preview: Preview,
  left: number,
  top: number,
): Anchor {
  const size = boxSize(box, display);
  const x = left / preview.scale - (display.left - preview.origin.left);
  const y = top / preview.scale - (display.top - preview.origin.top);
  return {
    x: round3(pixelToAnchor(display.width, size.width, x, size.margin)),
    y: round3(pixelToAnchor(display.height, size.height, y, size.margin)),
  };
}

type Translate = (key: string, params?: Record<string, unknown>) => string;

export function displayOptionText(t: Translate, display: DisplayInfo): string {
  const text = t('viewMode.displayOption', {
    number: display.index + 1,
    size: `${String(display.width)}×${String(display.height)}`,
  });
  return display.primary ? `${text} · ${t('viewMode.primary')}` : text;
}

// The number drawn on a display of the preview; none when there is only one display.
export function screenLabel(
  t: Translate,
  display: DisplayInfo,
  playDisplay: number,
  count: number,
): string {
  if (count < 2) return '';
  const number = String(display.index + 1);
  return display.index === playDisplay
    ? `${number} · ${t('graphicsWizard.steps.layout.playTag')}`
    : number;
}
