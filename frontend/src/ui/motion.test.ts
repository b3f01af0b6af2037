import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import {
  holdMotionWhile,
  motionStateOf,
  motionTimings,
  noteActivity,
  restMotionWhile,
  startMotion,
} from './motion';

describe('motionStateOf', () => {
  it.each([
    { hidden: false, held: false, quietMs: 0, want: 'live' },
    { hidden: false, held: false, quietMs: 11_999, want: 'live' },
    { hidden: false, held: false, quietMs: 12_000, want: 'resting' },
    { hidden: true, held: false, quietMs: 0, want: 'stopped' },
    { hidden: false, held: true, quietMs: 0, want: 'stopped' },
    { hidden: false, held: true, quietMs: 60_000, want: 'stopped' },
    { hidden: false, held: false, rested: true, quietMs: 0, want: 'resting' },
    { hidden: false, held: true, rested: true, quietMs: 0, want: 'stopped' },
    { hidden: true, held: false, rested: true, quietMs: 0, want: 'stopped' },
  ])(
    'hidden $hidden, held $held, rested $rested, quiet $quietMs ms: $want',
    ({ want, ...inputs }) => {
      expect(motionStateOf({ ...inputs, restAfterMs: 12_000 })).toBe(want);
    },
  );
});

describe('startMotion', () => {
  let stop: () => void = () => undefined;
  let hidden = false;
  const state = (): string | undefined => document.documentElement.dataset.motion;

  beforeEach(() => {
    vi.useFakeTimers();
    hidden = false;
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() =>
      hidden ? 'hidden' : 'visible',
    );
    stop = startMotion(document);
  });
  afterEach(() => {
    stop();
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it('rests after the quiet time and comes back with input', () => {
    expect(state()).toBe('live');
    vi.advanceTimersByTime(motionTimings.restAfterMs - 100);
    document.dispatchEvent(new Event('pointermove'));
    vi.advanceTimersByTime(motionTimings.restAfterMs - 100);
    expect(state()).toBe('live');
    vi.advanceTimersByTime(200);
    expect(state()).toBe('resting');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(state()).toBe('live');
    vi.advanceTimersByTime(motionTimings.restAfterMs + 1);
    expect(state()).toBe('resting');
    noteActivity();
    expect(state()).toBe('live');
  });

  it('stops while the page is hidden and is live again when shown', () => {
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(state()).toBe('stopped');
    document.dispatchEvent(new Event('pointermove'));
    expect(state()).toBe('stopped');
    hidden = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(state()).toBe('live');
  });

  it('stops while a hold is on, whatever the input, until every hold ends', async () => {
    const game = ref(false);
    const other = ref(true);
    const endGame = holdMotionWhile(() => game.value);
    const endOther = holdMotionWhile(() => other.value);
    expect(state()).toBe('stopped');
    game.value = true;
    other.value = false;
    await nextTick();
    document.dispatchEvent(new Event('pointerdown'));
    expect(state()).toBe('stopped');
    game.value = false;
    await nextTick();
    expect(state()).toBe('live');
    game.value = true;
    await nextTick();
    expect(state()).toBe('stopped');
    endGame();
    expect(state()).toBe('live');
    endOther();
  });

  it('rests decoration while a game starts, whatever the input, and stops for the game', async () => {
    const starting = ref(true);
    const inPlay = ref(false);
    const endRest = restMotionWhile(() => starting.value);
    const endHold = holdMotionWhile(() => inPlay.value);
    expect(state()).toBe('resting');
    expect(document.documentElement.dataset.motion).toBe('resting');
    document.dispatchEvent(new Event('pointermove'));
    expect(state()).toBe('resting');
    inPlay.value = true;
    await nextTick();
    expect(state()).toBe('stopped');
    inPlay.value = false;
    starting.value = false;
    await nextTick();
    expect(state()).toBe('live');
    endRest();
    endHold();
    expect(state()).toBe('live');
  });

  it('marks decorative loops still without a GPU, and the root clean again when stopped', () => {
    expect(document.documentElement.dataset.decor).toBeUndefined();
    stop();
    stop = startMotion(document, { decorStill: true });
    expect(document.documentElement.dataset.decor).toBe('still');
    // The player's activity is still followed, for the slide timer.
    expect(state()).toBe('live');
    vi.advanceTimersByTime(motionTimings.restAfterMs + 1);
    expect(state()).toBe('resting');
    stop();
    stop = () => undefined;
    expect(document.documentElement.dataset.decor).toBeUndefined();
  });

  it('leaves the root element as it found it when stopped', () => {
    stop();
    stop = () => undefined;
    expect(state()).toBeUndefined();
    vi.advanceTimersByTime(motionTimings.restAfterMs * 2);
    expect(state()).toBeUndefined();
  });
});
