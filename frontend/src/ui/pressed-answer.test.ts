import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePressedAnswer } from './pressed-answer';

// Frames run when the test says so: each runs the callbacks asked for before it.
let frameCallbacks: FrameRequestCallback[] = [];
let framesAsked = 0;
async function drawFrame(): Promise<void> {
  const callbacks = frameCallbacks;
  frameCallbacks = [];
  for (const callback of callbacks) callback(performance.now());
  await vi.advanceTimersByTimeAsync(0);
}

const pointer = (type: string, button = 0) => new MouseEvent(type, { button }) as PointerEvent;

beforeEach(() => {
  vi.useFakeTimers();
  frameCallbacks = [];
  framesAsked = 0;
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    framesAsked += 1;
    frameCallbacks.push(callback);
    return framesAsked;
  });
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('a click answered on the press of the pointer', () => {
  it('shows the answer while the button is down', () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown'));
    expect(answer.shown.value).toBe('store');
  });

  it('goes on at the click once the press has been drawn, without waiting for another frame', async () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown'));
    await drawFrame();
    window.dispatchEvent(pointer('pointerup'));

    let goesOn: boolean | null = null;
    void answer.answered('store').then((result) => (goesOn = result));
    await vi.advanceTimersByTimeAsync(0);

    expect(goesOn).toBe(true);
    expect(framesAsked).toBe(1);
    expect(answer.shown.value).toBe('store');
  });

  it('waits at the click for the frame the press asked for, when it has not been drawn yet', async () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown'));
    window.dispatchEvent(pointer('pointerup'));

    let goesOn: boolean | null = null;
    void answer.answered('store').then((result) => (goesOn = result));
    await vi.advanceTimersByTimeAsync(0);
    expect(goesOn).toBeNull();

    await drawFrame();
    expect(goesOn).toBe(true);
    expect(framesAsked).toBe(1);
  });

  it('takes the answer back when the button is released with no click', async () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown'));
    await drawFrame();
    window.dispatchEvent(pointer('pointerup'));
    await vi.advanceTimersByTimeAsync(0);
    expect(answer.shown.value).toBeNull();
  });

  it('takes the answer back when the press is cancelled', async () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown'));
    window.dispatchEvent(pointer('pointercancel'));
    await vi.advanceTimersByTimeAsync(0);
    expect(answer.shown.value).toBeNull();
  });

  it('shows nothing for a press of another button than the main one', () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown', 2));
    expect(answer.shown.value).toBeNull();
    expect(framesAsked).toBe(0);
  });
});

describe('a click without a press (a key, a screen reader)', () => {
  it('shows the answer at once and goes on once a frame has shown it', async () => {
    const answer = usePressedAnswer();
    let goesOn: boolean | null = null;
    void answer.answered('library').then((result) => (goesOn = result));
    expect(answer.shown.value).toBe('library');
    await vi.advanceTimersByTimeAsync(0);
    expect(goesOn).toBeNull();

    await drawFrame();
    expect(goesOn).toBe(true);
  });

  it('does not go on when another click took its place before the frame', async () => {
    const answer = usePressedAnswer();
    const first = answer.answered('library');
    const second = answer.answered('store');
    await drawFrame();
    expect(await first).toBe(false);
    expect(await second).toBe(true);
    expect(answer.shown.value).toBe('store');
  });

  it('does not take the answer of a press on another control for its own', async () => {
    const answer = usePressedAnswer();
    answer.press('store', pointer('pointerdown'));
    await drawFrame();

    let goesOn: boolean | null = null;
    void answer.answered('library').then((result) => (goesOn = result));
    await vi.advanceTimersByTimeAsync(0);
    expect(goesOn).toBeNull();
    expect(framesAsked).toBe(2);

    await drawFrame();
    expect(goesOn).toBe(true);
  });
});

describe('the answer once what the click started is over', () => {
  it('goes, unless another control has shown its own since', () => {
    const answer = usePressedAnswer();
    void answer.answered('library');
    answer.done('library');
    expect(answer.shown.value).toBeNull();

    void answer.answered('store');
    answer.done('library');
    expect(answer.shown.value).toBe('store');
  });
});
