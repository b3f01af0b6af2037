// Unsaved edits of the console settings: asked about once, thrown away from both editors.
import type { Ref } from 'vue';

interface DiscardableEditors {
  graphics: { isDirty: Ref<boolean>; discardChanges(): void };
  gamepad: { isDirty: Ref<boolean>; stopListening(): void; discard(): void };
}

// True when the page may go on: nothing was unsaved, or the user chose to discard it.
export async function settleUnsaved(
  editors: DiscardableEditors,
  ask: () => Promise<boolean>,
): Promise<boolean> {
  if (!editors.graphics.isDirty.value && !editors.gamepad.isDirty.value) return true;
  if (!(await ask())) return false;
  editors.graphics.discardChanges();
  editors.gamepad.stopListening();
  editors.gamepad.discard();
  return true;
}
