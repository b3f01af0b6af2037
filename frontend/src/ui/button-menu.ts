// A menu opened from a button: it opens on its first item, the arrows move through its items,
// Escape closes it to its button (from an item or from the button) and Tab closes it and goes
// on from the button; a press outside closes it. The button says it is expanded and which menu
// it shows: an aria-haspopup would make the engine expose it as a combo box.
import { nextTick, onBeforeUnmount, ref, useId } from 'vue';
import { focusWithRing } from './focus-ring';
import { menuMove } from './menu-keys';

export function useButtonMenu() {
  const open = ref(false);
  // The button and the menu together; a press outside them closes the menu.
  const root = ref<HTMLElement | null>(null);
  const button = ref<HTMLElement | null>(null);
  const list = ref<HTMLElement | null>(null);
  const menuId = useId();

  function items(): HTMLElement[] {
    return [
      ...(list.value?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? []),
    ];
  }
  function closeOnOutside(event: Event): void {
    if (root.value !== null && !root.value.contains(event.target as Node)) close();
  }
  async function show(): Promise<void> {
    open.value = true;
    document.addEventListener('pointerdown', closeOnOutside);
    await nextTick();
    const first = items()[0];
    if (first !== undefined) focusWithRing(first);
  }
  function close(): void {
    open.value = false;
    document.removeEventListener('pointerdown', closeOnOutside);
  }
  // A menu closed from inside gives the focus back to its button, before whatever the chosen
  // entry opens takes it (a dialog then gives it back to the button too).
  function closeToButton(): void {
    const inside = list.value?.contains(document.activeElement) ?? false;
    close();
    if (inside && button.value !== null) focusWithRing(button.value);
  }
  function toggle(): void {
    if (open.value) close();
    else void show();
  }
  function onMenuKeydown(event: KeyboardEvent): void {
    const entries = items();
    const current = entries.findIndex((entry) => entry === document.activeElement);
    const move = menuMove(event.key, current, entries.length);
    if (move.kind === 'none') return;
    // Tab leaves the menu to the page's next control from the button, as a closed menu would.
    if (move.kind === 'close' && event.key === 'Tab') {
      close();
      if (button.value !== null) focusWithRing(button.value);
      return;
    }
    event.preventDefault();
    if (move.kind === 'close') closeToButton();
    else {
      const entry = entries[move.index];
      if (entry !== undefined) focusWithRing(entry);
    }
  }
  // On the button: Escape closes an open menu, the arrows open it.
  function onButtonKeydown(event: KeyboardEvent): void {
    if (event.key === 'Escape' && open.value) {
      event.preventDefault();
      close();
    } else if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !open.value) {
      event.preventDefault();
      void show();
    }
  }
  onBeforeUnmount(close);

  return {
    open,
    root,
    button,
    list,
    menuId,
    show,
    close,
    closeToButton,
    toggle,
    onMenuKeydown,
    onButtonKeydown,
  };
}
