// Follows the controllers the native side reports and keeps their bindings pushed.
import { errorToText } from '../lib/error-utils';
import { onNativeEvent } from '../native/events';
import type { GamepadEvent } from '../native/types';
import { useAppLogs } from '../app-state/app-logs';
import { useConnectedGamepads } from './pads';
import { ensureGamepadMappings } from './stored-mappings';

function describe(event: GamepadEvent): string {
  switch (event.kind) {
    case 'connected':
      return `Connected: ${event.name} (${event.uuid})`;
    case 'disconnected':
      return `Disconnected: ${event.uuid}`;
    case 'button_pressed':
      return `Button pressed: ${event.button} (${event.uuid})`;
    case 'button_released':
      return `Button released: ${event.button} (${event.uuid})`;
    default:
      return `Unknown event: ${JSON.stringify(event)}`;
  }
}

// True once the listener is registered; failures are logged and answered with false.
export async function initializeGamepad(): Promise<boolean> {
  const logs = useAppLogs();
  const pads = useConnectedGamepads();
  const connectedUuids = () => pads.gamepads.map((pad) => pad.uuid);
  try {
    await onNativeEvent('gamepad-event', (event) => {
      pads.applyGamepadEvent(event);
      logs.log('gamepad', describe(event));
      if (event.kind === 'connected') {
        ensureGamepadMappings(connectedUuids()).catch((error: unknown) => {
          logs.log('gamepad', `Failed to update mappings: ${errorToText(error)}`);
        });
      }
    });
    await pads.refreshFromNative();
    await ensureGamepadMappings(connectedUuids());
    logs.log('gamepad', 'Listener registered');
    return true;
  } catch (error) {
    logs.log('gamepad', `Failed to register listener: ${errorToText(error)}`);
    return false;
  }
}
