// The events the native side sends this page.
import { listen, once, type Unlisten } from './bridge';
import type { AnchorPosition, GamepadEvent, RamdumpEvent } from './types';

// A desktop opener that failed after it started: the address or folder it was given.
export interface OpenerFailure {
  kind: 'address' | 'folder';
  target: string;
  error: string;
}

export interface NativeEventPayloads {
  VPX_READY: null;
  VPX_GAMEINFO: string;
  VPX_RAMDUMP: RamdumpEvent;
  VPX_SOLO_ENDED: null;
  'gamepad-event': GamepadEvent;
  HUD_MOVED: AnchorPosition;
  'vpx-player-window-ready': null;
  'deep-link://new-url': string[];
  'opener-failed': OpenerFailure;
}

export type NativeEventName = keyof NativeEventPayloads;

export function onNativeEvent<E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEventPayloads[E]) => void,
): Promise<Unlisten> {
  return listen<NativeEventPayloads[E]>(event, (message) => {
    handler(message.payload);
  });
}

export function onceNativeEvent<E extends NativeEventName>(
  event: E,
  handler: (payload: NativeEventPayloads[E]) => void,
): Promise<Unlisten> {
  return once<NativeEventPayloads[E]>(event, (message) => {
    handler(message.payload);
  });
}
