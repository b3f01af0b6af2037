// Suspends console input with the owner "gamepad-capture" for the life of a capture and
// until the captured press is released.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue';
import { useInputBlock } from '../../gamepad';
import type { Unlisten } from '../../native/bridge';
import { onNativeEvent } from '../../native/events';
import type { GamepadEvent } from '../../native/types';
import {
  captureGuardStep,
  idleGuard,
  padButtonId,
  suspendsInput,
  type CaptureGuardEvent,
} from './capture-guard';

const captureOwner = 'gamepad-capture';

export function useCaptureGuard(capturing: Ref<string | null>): void {
  const input = useInputBlock();
  let state = idleGuard;
  let unlisten: Unlisten | undefined;
  let gone = false;

  function step(event: CaptureGuardEvent): void {
    const before = suspendsInput(state);
    state = captureGuardStep(state, event);
    const after = suspendsInput(state);
    if (!before && after) input.suspend(captureOwner);
    if (before && !after) input.resume(captureOwner);
  }

  function onPad(event: GamepadEvent): void {
    if (event.kind === 'button_pressed')
      step({ kind: 'pressed', id: padButtonId(event.uuid, event.button) });
    else if (event.kind === 'button_released')
      step({ kind: 'released', id: padButtonId(event.uuid, event.button) });
    else if (event.kind === 'disconnected') step({ kind: 'disconnected', uuid: event.uuid });
  }

  // Registered before any capture so a press reaches it before the capture's own listener ends it.
  onMounted(() => {
    void onNativeEvent('gamepad-event', onPad).then((off) => {
      if (gone) off();
      else unlisten = off;
    });
  });

  // After the event's listeners have run, so the press that ended the capture is already held.
  watch(capturing, (action, previous) => {
    if (action !== null) step({ kind: 'start' });
    else if (previous !== null) step({ kind: 'ended' });
  });

  onBeforeUnmount(() => {
    gone = true;
    unlisten?.();
    step({ kind: 'left' });
  });
}
