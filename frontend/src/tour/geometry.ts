// Where the tour's spotlight and card go, in window pixels.

export type TourPlacement = 'top' | 'bottom' | 'left' | 'right';

export interface TourRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export const cardWidth = 320;
const cardHeight = 180;
const gap = 12;
const margin = 16;
const spotlightPadding = 8;

// Grown around the target, then kept inside the window so that its outline stays visible.
export function spotlightFrom(
  box: TourRect,
  viewport?: { width: number; height: number },
): TourRect {
  const left = box.x - spotlightPadding;
  const top = box.y - spotlightPadding;
  const right = box.x + box.width + spotlightPadding;
  const bottom = box.y + box.height + spotlightPadding;
  if (viewport === undefined) return { x: left, y: top, width: right - left, height: bottom - top };
  const x = Math.max(0, left);
  const y = Math.max(0, top);
  return {
    x,
    y,
    width: Math.max(0, Math.min(viewport.width, right) - x),
    height: Math.max(0, Math.min(viewport.height, bottom) - y),
  };
}

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

// The card's top-left corner; centred without a spotlight.
export function cardPosition(
  spotlight: TourRect | null,
  placement: TourPlacement | null,
  viewport: { width: number; height: number },
): { top: number; left: number } {
  let top: number;
  let left: number;
  if (spotlight === null || placement === null) {
    top = (viewport.height - cardHeight) / 2;
    left = (viewport.width - cardWidth) / 2;
  } else {
    const centreX = spotlight.x + spotlight.width / 2;
    const centreY = spotlight.y + spotlight.height / 2;
    switch (placement) {
      case 'bottom':
        top = spotlight.y + spotlight.height + gap;
        left = centreX - cardWidth / 2;
        break;
      case 'top':
        top = spotlight.y - gap - cardHeight;
        left = centreX - cardWidth / 2;
        break;
      case 'left':
        top = centreY - cardHeight / 2;
        left = spotlight.x - gap - cardWidth;
        break;
      case 'right':
        top = centreY - cardHeight / 2;
        left = spotlight.x + spotlight.width + gap;
        break;
    }
  }
  return {
    left: clamp(left, margin, viewport.width - cardWidth - margin),
    top: clamp(top, margin, viewport.height - cardHeight - margin),
  };
}
