// A click's answer (a header entry lit, a card pressed) shows as soon as the pointer's button
// goes down, so that the frame showing it is drawn while the button is held and the click goes
// on at once. A click without a press (a key, a screen reader) waits for that frame itself.
import { ref, type Ref } from 'vue';
import { afterNextPaint } from './next-paint';

interface PressedAnswer {
  /** The control whose answer shows, or null. */
  readonly shown: Ref<string | null>;
  /** On the control's pointerdown. */
  press(key: string, event: PointerEvent): void;
  /**
   * On its click: shows the answer and resolves once a frame has shown it; false if another
   * control's answer took its place meanwhile.
   */
  answered(key: string): Promise<boolean>;
  /** Once what the click started is over. */
  done(key: string): void;
}

interface Press {
  key: string;
  painted: Promise<void>;
}

export function usePressedAnswer(): PressedAnswer {
  const shown = ref<string | null>(null);
  let pending: Press | null = null;

  function press(key: string, event: PointerEvent): void {
    if (event.button !== 0) return;
    const current: Press = { key, painted: afterNextPaint() };
    pending = current;
    shown.value = key;
    // A control's click comes in the same task as the release; a release without it (off the
    // control, or cancelled) takes the answer back.
    const release = (): void => {
      window.removeEventListener('pointerup', release, true);
      window.removeEventListener('pointercancel', release, true);
      setTimeout(() => {
        if (pending !== current) return;
        pending = null;
        if (shown.value === key) shown.value = null;
      }, 0);
    };
    window.addEventListener('pointerup', release, true);
    window.addEventListener('pointercancel', release, true);
  }

  async function answered(key: string): Promise<boolean> {
    const pressed = pending?.key === key ? pending : null;
    pending = null;
    shown.value = key;
    await (pressed?.painted ?? afterNextPaint());
    return shown.value === key;
  }

  function done(key: string): void {
    if (shown.value === key) shown.value = null;
  }

  return { shown, press, answered, done };
}
