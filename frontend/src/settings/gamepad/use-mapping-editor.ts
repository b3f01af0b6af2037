// The controller mapping editor: one pad's bindings at a time, captured from the pad itself.
import { computed, onBeforeUnmount, ref, watch } from 'vue';
import {
  actionForButton,
  actionLabelKey,
  actionSections as groupActions,
  cleanMappings,
  ensureGamepadMappings,
  findVpxAction,
  inputLabel as labelFor,
  padFamily,
  saveGamepadMappings,
  useConnectedGamepads,
  type GamepadMappings,
} from '../../gamepad';
import { t } from '../../i18n';
import { notifyError, notifySuccess } from '../../i18n/notices';
import { onNativeEvent } from '../../native/events';
import type { Unlisten } from '../../native/bridge';
import type { GamepadEvent } from '../../native/types';

const captureSeconds = 10;

// The copies are reactive proxies, which structuredClone refuses; the bindings are plain JSON.
const copy = (mappings: GamepadMappings): GamepadMappings =>
  JSON.parse(JSON.stringify(mappings)) as GamepadMappings;

export function useGamepadMappingEditor() {
  const pads = useConnectedGamepads();
  const connectedGamepads = computed(() => pads.gamepads);
  const selectedUuid = ref('');
  const draftMappings = ref<GamepadMappings>({});
  const savedMappings = ref<GamepadMappings>({});
  const toMap = ref<string | null>(null);
  const timeoutInSeconds = ref<number | null>(null);
  const actionSections = groupActions();
  let timer: ReturnType<typeof setInterval> | undefined;
  let unlisten: Unlisten | undefined;
  let listening = 0;

  const selectedPad = computed(() => pads.gamepads.find((pad) => pad.uuid === selectedUuid.value));
  const shellType = computed(() =>
    selectedPad.value === undefined
      ? 'generic'
      : padFamily(selectedPad.value.name, selectedPad.value.uuid),
  );
  const toMapLabel = computed(() => {
    const action = toMap.value === null ? undefined : findVpxAction(toMap.value);
    return action === undefined ? '' : t(actionLabelKey(action));
  });
  const isDirty = computed(
    () =>
      JSON.stringify(cleanMappings(draftMappings.value)) !==
      JSON.stringify(cleanMappings(savedMappings.value)),
  );

  const inputLabel = (button: string) => labelFor(button, shellType.value, (key) => t(key));

  function bindingsForAction(action: string): string[] {
    return draftMappings.value[selectedUuid.value]?.[action] ?? [];
  }

  function syncSelectedUuid(): void {
    const list = pads.gamepads;
    if (list.some((pad) => pad.uuid === selectedUuid.value)) return;
    selectedUuid.value = list[0]?.uuid ?? '';
  }

  watch(() => pads.gamepads, syncSelectedUuid);

  async function loadDraftFromStore(): Promise<void> {
    const mappings = await ensureGamepadMappings(pads.gamepads.map((pad) => pad.uuid));
    draftMappings.value = copy(mappings);
    savedMappings.value = copy(mappings);
  }

  async function reload(): Promise<void> {
    await pads.refreshFromNative();
    syncSelectedUuid();
    await loadDraftFromStore();
  }

  function stopListening(): void {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    toMap.value = null;
    timeoutInSeconds.value = null;
    listening += 1;
    unlisten?.();
    unlisten = undefined;
  }

  function setPad(update: (pad: Record<string, string[]>) => void): void {
    const next = copy(draftMappings.value);
    const pad = next[selectedUuid.value] ?? {};
    update(pad);
    if (Object.keys(pad).length > 0 || selectedUuid.value in next) next[selectedUuid.value] = pad;
    draftMappings.value = next;
  }

  function captured(event: GamepadEvent): void {
    const action = toMap.value;
    if (action === null || event.kind !== 'button_pressed') return;
    if (event.uuid !== selectedUuid.value) return;
    const current = draftMappings.value[selectedUuid.value];
    if ((current?.[action] ?? []).includes(event.button)) {
      stopListening();
      return;
    }
    const other = actionForButton(current, event.button, action);
    if (other !== null) {
      const otherAction = findVpxAction(other);
      stopListening();
      void notifyError(
        t('settings.gamepad.inputAlreadyAssigned', {
          input: inputLabel(event.button),
          action: otherAction === undefined ? other : t(actionLabelKey(otherAction)),
        }),
      );
      return;
    }
    setPad((pad) => {
      pad[action] = [...(pad[action] ?? []), event.button];
    });
    stopListening();
  }

  async function mapInput(action: string): Promise<void> {
    stopListening();
    const ticket = listening;
    toMap.value = action;
    timeoutInSeconds.value = captureSeconds;
    timer = setInterval(() => {
      const left = (timeoutInSeconds.value ?? 0) - 1;
      if (left <= 0) stopListening();
      else timeoutInSeconds.value = left;
    }, 1000);
    const off = await onNativeEvent('gamepad-event', captured);
    // A capture that ended while the listener was being registered.
    if (ticket !== listening) off();
    else unlisten = off;
  }

  function removeBinding(action: string, button: string): void {
    setPad((pad) => {
      const list = (pad[action] ?? []).filter((name) => name !== button);
      if (list.length > 0) pad[action] = list;
      else Reflect.deleteProperty(pad, action);
    });
  }

  function clearAction(action: string): void {
    setPad((pad) => {
      Reflect.deleteProperty(pad, action);
    });
  }

  function resetGamepadMapping(): void {
    const next = copy(draftMappings.value);
    Reflect.deleteProperty(next, selectedUuid.value);
    draftMappings.value = next;
  }

  async function save(): Promise<void> {
    const clean = await saveGamepadMappings(draftMappings.value);
    draftMappings.value = copy(clean);
    savedMappings.value = copy(clean);
    await notifySuccess(t('settings.framework.saveSuccess'));
  }

  function discard(): void {
    draftMappings.value = copy(savedMappings.value);
  }

  onBeforeUnmount(stopListening);

  return {
    connectedGamepads,
    selectedUuid,
    draftMappings,
    toMap,
    toMapLabel,
    timeoutInSeconds,
    actionSections,
    shellType,
    isDirty,
    inputLabel,
    bindingsForAction,
    syncSelectedUuid,
    loadDraftFromStore,
    reload,
    save,
    discard,
    stopListening,
    mapInput,
    removeBinding,
    clearAction,
    resetGamepadMapping,
  };
}

export type GamepadMappingEditor = ReturnType<typeof useGamepadMappingEditor>;
