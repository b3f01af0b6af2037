// The controllers connected now, as the native side reports them.
import { defineStore } from 'pinia';
import { computed, ref } from 'vue';
import { nativeCommands } from '../native/commands';
import type { ConnectedPad, GamepadEvent } from '../native/types';

export interface PadEntry {
  uuid: string;
  name: string;
  gamepadId: number;
}

export const useConnectedGamepads = defineStore('connectedGamepads', () => {
  const byUuid = ref(new Map<string, PadEntry>());
  const gamepads = computed(() => Array.from(byUuid.value.values()));

  function setGamepads(list: readonly PadEntry[]): void {
    byUuid.value = new Map(
      list.map((pad) => [pad.uuid, { uuid: pad.uuid, name: pad.name, gamepadId: pad.gamepadId }]),
    );
  }

  function applyGamepadEvent(event: GamepadEvent): void {
    if (event.kind === 'connected') {
      const next = new Map(byUuid.value);
      next.set(event.uuid, { uuid: event.uuid, name: event.name, gamepadId: event.gamepad_id });
      byUuid.value = next;
    } else if (event.kind === 'disconnected') {
      const next = new Map(byUuid.value);
      next.delete(event.uuid);
      byUuid.value = next;
    }
  }

  async function refreshFromNative(): Promise<void> {
    const pads: ConnectedPad[] = await nativeCommands.listConnectedGamepads();
    setGamepads(pads);
  }

  return { gamepads, setGamepads, applyGamepadEvent, refreshFromNative };
});
