// Where the focus goes around a capture of the next key or pad button: started from the
// keyboard, onto the prompt's cancel button (the only way out before the time runs out); when
// the capture ends, back to the button of the action it was for.
import { nextTick, watch, type Ref } from 'vue';
import { focusWithRing } from '../ui/focus-ring';

// Marks the capture prompt's own cancel button: Enter or Space there presses it instead of
// being taken as the new key.
export const captureCancelAttribute = 'data-capture-cancel';

export function useCaptureFocus(
  body: Ref<HTMLElement | null>,
  capturing: Ref<string | null>,
): (event: MouseEvent) => Promise<void> {
  watch(capturing, async (now, before) => {
    if (now !== null || before === null) return;
    await nextTick();
    const focused = document.activeElement;
    if (focused !== null && focused !== document.body) return;
    const button = body.value?.querySelector<HTMLElement>(`[data-capture="${before}"]`);
    if (button) focusWithRing(button);
  });

  // Called once the capture started from a click on the action's button: a press of Enter or
  // Space (a click with no pointer detail) comes from the keyboard.
  return async (event: MouseEvent): Promise<void> => {
    if (event.detail !== 0) return;
    await nextTick();
    const cancel = body.value?.querySelector<HTMLElement>(`[${captureCancelAttribute}]`);
    if (cancel) focusWithRing(cancel);
  };
}
