// The keyboard mapping dialog's model: the VPX action keys of [Player], captured from the
// next key the user presses.
import { computed, onBeforeUnmount, ref } from 'vue';
import {
  keyNameForScanCode,
  readVpxKeys,
  scanCodeForKeyName,
  sidedKeyLabel,
  vpxActionKeys,
  type VpxKeyValues,
} from '../../gamepad';
import { currentLocaleCode, t } from '../../i18n';
import { nativeCommands } from '../../native/commands';
import { updateVpxIni } from '../../vpx-ini';
import { captureCancelAttribute } from '../capture-focus';

const keyCaptureSeconds = 10;

function pressesCaptureCancel(event: KeyboardEvent): boolean {
  const onCancel =
    event.target instanceof Element && event.target.closest(`[${captureCancelAttribute}]`) !== null;
  return onCancel && (event.key === 'Enter' || event.key === ' ');
}

// The keys whose value differs from the saved copy: only their lines change in the file.
export function keyboardEdits(edit: VpxKeyValues, saved: VpxKeyValues): Record<string, string> {
  const edits: Record<string, string> = {};
  for (const key of vpxActionKeys) {
    const value = edit[key] ?? '';
    if (value !== (saved[key] ?? '')) edits[key] = value;
  }
  return edits;
}

// For each action whose key another action has too, the other actions with that key.
export function sharedKeyActions(edit: VpxKeyValues): Map<string, string[]> {
  const byCode = new Map<string, string[]>();
  for (const key of vpxActionKeys) {
    const code = edit[key] ?? '';
    if (code === '' || keyNameForScanCode(code) === null) continue;
    byCode.set(code, [...(byCode.get(code) ?? []), key]);
  }
  const shared = new Map<string, string[]>();
  for (const actions of byCode.values()) {
    if (actions.length < 2) continue;
    for (const action of actions)
      shared.set(
        action,
        actions.filter((other) => other !== action),
      );
  }
  return shared;
}

export function keyDisplayName(code: string): string {
  const name = keyNameForScanCode(code);
  return name === null
    ? t('common.unassigned')
    : sidedKeyLabel(name, currentLocaleCode(), (key) => t(key));
}

export function useKeyboardMapping() {
  const edit = ref<VpxKeyValues>({});
  const saved = ref<VpxKeyValues>({});
  const capturing = ref<string | null>(null);
  const secondsLeft = ref(0);
  let timer: ReturnType<typeof setInterval> | undefined;

  const shared = computed(() => sharedKeyActions(edit.value));
  const isDirty = computed(() =>
    vpxActionKeys.some((key) => (edit.value[key] ?? '') !== (saved.value[key] ?? '')),
  );

  async function load(): Promise<void> {
    const keys = await readVpxKeys();
    edit.value = { ...keys };
    saved.value = { ...keys };
  }

  function onKey(event: KeyboardEvent): void {
    const action = capturing.value;
    if (action === null || pressesCaptureCancel(event)) return;
    event.preventDefault();
    event.stopPropagation();
    const code = scanCodeForKeyName(event.code);
    // A key VPX has no code for is not taken; the capture waits for another one.
    if (code === null) return;
    edit.value = { ...edit.value, [action]: String(code) };
    stopCapture();
  }

  function stopCapture(): void {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    capturing.value = null;
    secondsLeft.value = 0;
    document.removeEventListener('keydown', onKey, true);
  }

  function startCapture(action: string): void {
    stopCapture();
    capturing.value = action;
    secondsLeft.value = keyCaptureSeconds;
    document.addEventListener('keydown', onKey, true);
    timer = setInterval(() => {
      secondsLeft.value -= 1;
      if (secondsLeft.value <= 0) stopCapture();
    }, 1000);
  }

  async function save(): Promise<void> {
    const edits = keyboardEdits(edit.value, saved.value);
    await updateVpxIni({ Player: edits });
    await nativeCommands.reloadVpxActionKeys();
    saved.value = { ...edit.value };
  }

  function discard(): void {
    edit.value = { ...saved.value };
  }

  onBeforeUnmount(stopCapture);

  return {
    edit,
    saved,
    capturing,
    secondsLeft,
    shared,
    isDirty,
    load,
    startCapture,
    stopCapture,
    save,
    discard,
  };
}
