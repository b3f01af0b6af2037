// What a page noted about the item that has the focus, valid only while that item keeps it:
// once the focus moves to a pill or the item goes away, the page has nothing focused.
import { computed, ref, type ComputedRef } from 'vue';
import { useConsoleFocus } from './focus';

interface FocusedRecord<T> {
  current: ComputedRef<T | null>;
  // Called from the item's focus event, while the focus store already names it.
  note(value: T): void;
  clear(): void;
}

export function useFocusedRecord<T>(): FocusedRecord<T> {
  const focus = useConsoleFocus();
  const noted = ref<{ value: T; itemUid: string } | null>(null);
  const current = computed(() => {
    const entry = noted.value;
    if (entry === null || focus.focusedItemUid !== entry.itemUid) return null;
    return entry.value as T;
  });
  function note(value: T): void {
    const itemUid = focus.focusedItemUid;
    noted.value = itemUid === null ? null : { value, itemUid };
  }
  function clear(): void {
    noted.value = null;
  }
  return { current, note, clear };
}
