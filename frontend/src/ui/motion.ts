// Decorative motion (ambience, pulsing lamps) and the hero's slide timer cost frames, so they
// run only while the player is active: after a quiet while they rest (paused, no frames), and
// while a game starts they rest too; busy indicators go on moving then, for the work is under
// way. While a game runs or the window is hidden every animation stops. The state is the root
// element's `data-motion` (for the style sheet, which pauses `.motion-decor` unless it is
// "live", and everything when "stopped") and `motionState` (for timers in code). Where the view
// draws without a GPU the CPU paints every frame, so decorative loops stay still
// (`data-decor="still"`).

import { readonly, shallowRef, watch } from 'vue';

type MotionState = 'live' | 'resting' | 'stopped';

export const motionTimings = {
  // Quiet time after the last input before decorative loops rest.
  restAfterMs: 12_000,
};

interface MotionInputs {
  hidden: boolean;
  held: boolean;
  rested?: boolean;
  quietMs: number;
  restAfterMs: number;
}

export function motionStateOf(inputs: MotionInputs): MotionState {
  if (inputs.hidden || inputs.held) return 'stopped';
  if (inputs.rested === true) return 'resting';
  return inputs.quietMs >= inputs.restAfterMs ? 'resting' : 'live';
}

const activityEvents = ['pointermove', 'pointerdown', 'keydown', 'wheel'] as const;

const state = shallowRef<MotionState>('live');

/** The current motion state, for timers driven from code. */
export const motionState = readonly(state);

const holds = new Set<symbol>();
const rests = new Set<symbol>();
let lastActivity = 0;
let restTimer: ReturnType<typeof setTimeout> | null = null;
let root: HTMLElement | null = null;
let visibility: Document | null = null;

function apply(): void {
  if (root === null || visibility === null) return;
  const quietMs = performance.now() - lastActivity;
  const next = motionStateOf({
    hidden: visibility.visibilityState === 'hidden',
    held: holds.size > 0,
    rested: rests.size > 0,
    quietMs,
    restAfterMs: motionTimings.restAfterMs,
  });
  if (root.dataset.motion !== next) root.dataset.motion = next;
  state.value = next;
  armRest(next === 'live' ? motionTimings.restAfterMs - quietMs : null);
}

function armRest(inMs: number | null): void {
  if (restTimer !== null) {
    clearTimeout(restTimer);
    restTimer = null;
  }
  if (inMs !== null) restTimer = setTimeout(apply, Math.max(0, inMs) + 1);
}

/** The player did something: decorative motion resumes and its quiet time starts again. */
export function noteActivity(): void {
  lastActivity = performance.now();
  // Only a change of state touches the page; the timer re-arms itself when it fires.
  if (root?.dataset.motion !== 'live' || restTimer === null) apply();
}

function setHold(set: Set<symbol>, reason: symbol, held: boolean): void {
  if (held === set.has(reason)) return;
  if (held) set.add(reason);
  else {
    set.delete(reason);
    lastActivity = performance.now();
  }
  apply();
}

function holdWhile(set: Set<symbol>, test: () => boolean): () => void {
  const reason = Symbol('motion hold');
  const stop = watch(
    test,
    (held) => {
      setHold(set, reason, held);
    },
    { immediate: true },
  );
  return () => {
    stop();
    setHold(set, reason, false);
  };
}

/**
 * Stops every animation while the reactive test holds (a game in play, say); returns the
 * function that ends the hold.
 */
export function holdMotionWhile(test: () => boolean): () => void {
  return holdWhile(holds, test);
}

/**
 * Rests decorative motion while the reactive test holds (a game starting, say), whatever the
 * input; busy indicators go on. Returns the function that ends the rest.
 */
export function restMotionWhile(test: () => boolean): () => void {
  return holdWhile(rests, test);
}

/**
 * Follows input and visibility on this document; with `decorStill` decorative loops never run.
 * Returns the stop function.
 */
export function startMotion(
  page: Document = document,
  options: { decorStill?: boolean } = {},
): () => void {
  root = page.documentElement;
  visibility = page;
  if (options.decorStill === true) root.dataset.decor = 'still';
  lastActivity = performance.now();
  const onVisibility = (): void => {
    if (page.visibilityState === 'visible') lastActivity = performance.now();
    apply();
  };
  for (const name of activityEvents)
    page.addEventListener(name, noteActivity, { passive: true, capture: true });
  page.addEventListener('visibilitychange', onVisibility);
  apply();
  return () => {
    for (const name of activityEvents)
      page.removeEventListener(name, noteActivity, { capture: true });
    page.removeEventListener('visibilitychange', onVisibility);
    armRest(null);
    holds.clear();
    rests.clear();
    state.value = 'live';
    delete root?.dataset.motion;
    delete root?.dataset.decor;
    root = null;
    visibility = null;
  };
}
