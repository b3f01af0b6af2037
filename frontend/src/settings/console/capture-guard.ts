// Console input stays suspended while a binding is captured and until the button pressed
// during the capture is released, so the captured press does not also act on the page.
type CaptureGuardPhase = 'idle' | 'capturing' | 'releasing';

interface CaptureGuardState {
  phase: CaptureGuardPhase;
  held: readonly string[];
}

export type CaptureGuardEvent =
  | { kind: 'start' }
  | { kind: 'pressed'; id: string }
  | { kind: 'released'; id: string }
  | { kind: 'disconnected'; uuid: string }
  | { kind: 'ended' }
  | { kind: 'left' };

export const idleGuard: CaptureGuardState = { phase: 'idle', held: [] };

export const padButtonId = (uuid: string, button: string): string => `${uuid}:${button}`;

function settle(held: readonly string[], phase: CaptureGuardPhase): CaptureGuardState {
  if (phase === 'releasing' && held.length === 0) return idleGuard;
  return { phase, held };
}

export function captureGuardStep(
  state: CaptureGuardState,
  event: CaptureGuardEvent,
): CaptureGuardState {
  switch (event.kind) {
    case 'start':
      return { phase: 'capturing', held: state.phase === 'idle' ? [] : state.held };
    case 'pressed':
      if (state.phase !== 'capturing' || state.held.includes(event.id)) return state;
      return { phase: 'capturing', held: [...state.held, event.id] };
    case 'released':
      if (state.phase === 'idle') return state;
      return settle(
        state.held.filter((id) => id !== event.id),
        state.phase,
      );
    case 'disconnected':
      if (state.phase === 'idle') return state;
      return settle(
        state.held.filter((id) => !id.startsWith(`${event.uuid}:`)),
        state.phase,
      );
    case 'ended':
      if (state.phase !== 'capturing') return state;
      return settle(state.held, 'releasing');
    case 'left':
      return idleGuard;
  }
}

export const suspendsInput = (state: CaptureGuardState): boolean => state.phase !== 'idle';
