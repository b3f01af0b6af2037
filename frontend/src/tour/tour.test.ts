import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { cardPosition, spotlightFrom, type TourPlacement } from './geometry';
import { useAppTour } from './store';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { createFakeStoreShim } from '../test/fake-store-shim';

const viewport = { width: 1366, height: 768 };

describe('tour geometry', () => {
  it('grows the target box by 8 px on every side', () => {
    expect(spotlightFrom({ x: 100, y: 50, width: 40, height: 20 })).toEqual({
      x: 92,
      y: 42,
      width: 56,
      height: 36,
    });
  });

  it.each([
    [
      'inside the window',
      { x: 100, y: 50, width: 40, height: 20 },
      { x: 92, y: 42, width: 56, height: 36 },
    ],
    [
      'along the bottom-left corner',
      { x: 0, y: 724, width: 1094, height: 44 },
      { x: 0, y: 716, width: 1102, height: 52 },
    ],
    [
      'along the top-right corner',
      { x: 1300, y: 0, width: 66, height: 48 },
      { x: 1292, y: 0, width: 74, height: 56 },
    ],
  ])('keeps the grown box of a target %s within the window', (_name, box, expected) => {
    expect(spotlightFrom(box, viewport)).toEqual(expected);
  });

  const spot = { x: 500, y: 300, width: 100, height: 40 };
  it.each<[string, TourPlacement | null, typeof spot | null, { top: number; left: number }]>([
    ['below', 'bottom', spot, { top: 352, left: 390 }],
    ['above', 'top', spot, { top: 108, left: 390 }],
    ['left of', 'left', spot, { top: 230, left: 168 }],
    ['right of', 'right', spot, { top: 230, left: 612 }],
    ['centred without a spotlight', 'bottom', null, { top: 294, left: 523 }],
    ['centred without a placement', null, spot, { top: 294, left: 523 }],
    [
      '16 px from the right edge',
      'bottom',
      { x: 1330, y: 10, width: 36, height: 30 },
      { top: 52, left: 1030 },
    ],
    ['16 px from the top', 'top', { x: 20, y: 20, width: 30, height: 30 }, { top: 16, left: 16 }],
    [
      '16 px from the bottom',
      'right',
      { x: 10, y: 740, width: 20, height: 20 },
      { top: 572, left: 42 },
    ],
  ])('puts the card %s', (_name, placement, spotlight, expected) => {
    expect(cardPosition(spotlight, placement, viewport)).toEqual(expected);
  });
});

describe('tour flow', () => {
  let shim: ReturnType<typeof createFakeStoreShim>;

  beforeEach(() => {
    resetAppConfigForTests();
    setActivePinia(createPinia());
    shim = createFakeStoreShim();
    vi.stubGlobal('__TAVRIX__', shim);
    vi.stubGlobal('requestAnimationFrame', (run: () => void) => {
      run();
      return 0;
    });
    const app = useAppState();
    app.isBooted = true;
    app.userProfile = { id: 1 };
    document.body.innerHTML = '';
  });

  it('offers the welcome once; after Skip it never comes back by itself', async () => {
    const tour = useAppTour();
    await tour.maybeOpenWelcome();
    expect(tour.phase).toBe('welcome');
    await tour.skipWelcome();
    expect(shim.entries['hasCompletedAppTour']).toBe(true);
    await tour.maybeOpenWelcome();
    expect(tour.phase).toBe('idle');
    await tour.startTour();
    expect(tour.phase).toBe('idle');
    await tour.startTour({ force: true });
    expect(tour.phase).toBe('active');
  });

  it('offers nothing before sign-in', async () => {
    useAppState().userProfile = null;
    const tour = useAppTour();
    await tour.maybeOpenWelcome();
    await tour.startTour({ force: true });
    expect(tour.phase).toBe('idle');
  });

  it('spotlights a present target and none for an absent one, and completes at the end', async () => {
    document.body.innerHTML = '<a data-tour-id="tour-nav-home"></a>';
    const element = document.querySelector('a') as HTMLElement;
    element.getBoundingClientRect = () => ({ x: 10, y: 20, width: 30, height: 40 }) as DOMRect;
    const tour = useAppTour();
    tour.acceptWelcome();
    expect(tour.spotlightRect).toEqual({ x: 2, y: 12, width: 46, height: 56 });
    await tour.goNext();
    expect(tour.stepIndex).toBe(1);
    expect(tour.spotlightRect).toBeNull();
    tour.goPrevious();
    tour.goPrevious();
    expect(tour.stepIndex).toBe(0);
    for (let i = 0; i < 8; i += 1) await tour.goNext();
    expect(tour.isLastStep).toBe(true);
    expect(tour.isCenteredStep).toBe(true);
    await tour.goNext();
    expect(tour.phase).toBe('idle');
    expect(shim.entries['hasCompletedAppTour']).toBe(true);
  });
});
