// The controllers connected now, in the native list's order, then in the order they connected.
import { defineStore } from 'pinia';
import { computed, shallowRef } from 'vue';
import { nativeCommands } from '../native/commands';
import { onNativeEvent } from '../native/events';
import type { ConnectedPad, GamepadEvent } from '../native/types';
import { padFamily, type PadFamily } from './pad-family';

interface KnownPad {
  uuid: string;
  name: string;
  gamepadId: number;
}

export const useConnectedGamepads = defineStore('connectedGamepads', () => {
  const byUuid = shallowRef(new Map<string, KnownPad>());

  const gamepads = computed(() => Array.from(byUuid.value.values()));

  // The family the console hints are drawn in: the first pad's, Xbox when none is connected.
  const shellType = computed<PadFamily>(() => {
    const first = gamepads.value[0];
    return first === undefined ? 'xbox' : padFamily(first.name, first.uuid);
  });

  function setGamepads(list: readonly ConnectedPad[]): void {
    byUuid.value = new Map(
      list.map((pad) => [pad.uuid, { uuid: pad.uuid, name: pad.name, gamepadId: pad.gamepadId }]),
    );
  }

  function applyGamepadEvent(event: GamepadEvent): void {
    if (event.kind === 'connected') {
      const next = new Map(byUuid.value);
      next.set(event.uuid, { uuid: event.uuid, name: event.name, gamepadId: event.gamepad_id });
      byUuid.value = next;
    } else if (event.kind === 'disconnected' && byUuid.value.has(event.uuid)) {
      const next = new Map(byUuid.value);
      next.delete(event.uuid);
      byUuid.value = next;
    }
  }

  async function refreshFromNative(): Promise<void> {
    setGamepads(await nativeCommands.listConnectedGamepads());
  }

  return { gamepads, shellType, setGamepads, applyGamepadEvent, refreshFromNative };
});

// Follows the native events and starts from the native list; the events that arrive while
// the list is read are applied over it.
export async function trackConnectedGamepads(): Promise<void> {
  const store = useConnectedGamepads();
  const early: GamepadEvent[] = [];
  let listed = false;
  await onNativeEvent('gamepad-event', (event) => {
    if (listed) store.applyGamepadEvent(event);
    else early.push(event);
  });
  try {
    await store.refreshFromNative();
  } catch (error) {
    console.warn('[gamepad] could not list the connected controllers:', error);
  }
  listed = true;
  for (const event of early) store.applyGamepadEvent(event);
}
