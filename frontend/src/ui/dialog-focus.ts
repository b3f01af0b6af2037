// A modal dialog takes the focus when it opens, keeps Tab inside while it is open and gives the
// focus back to what opened it when it closes.
import { onBeforeUnmount, onMounted, type Ref } from 'vue';

const focusableSelector = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

export function focusableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(focusableSelector)].filter(
    (element) => !element.closest('[inert],[hidden]') && isShown(element),
  );
}

// Test DOMs without the call count every element as shown.
function isShown(element: HTMLElement): boolean {
  const check = (element as Partial<Pick<HTMLElement, 'checkVisibility'>>).checkVisibility;
  return check === undefined || check.call(element);
}

// A confirmation marks its safe control with `data-autofocus`; otherwise the first control
// takes the focus, or the dialog itself when it has none.
export function initialFocusIn(root: HTMLElement): HTMLElement {
  const controls = focusableIn(root);
  const marked = root.querySelector<HTMLElement>('[data-autofocus]');
  if (marked !== null && controls.includes(marked)) return marked;
  return controls[0] ?? root;
}

// Tab on the last control goes to the first and Shift+Tab on the first to the last; a focus
// that left the dialog is brought back.
export function keepTabInside(root: HTMLElement, event: KeyboardEvent): void {
  if (event.key !== 'Tab' || event.defaultPrevented) return;
  const controls = focusableIn(root);
  if (controls.length === 0) {
    event.preventDefault();
    root.focus();
    return;
  }
  const first = controls[0];
  const last = controls[controls.length - 1];
  const active = document.activeElement;
  const inside = active instanceof Node && root.contains(active);
  if (event.shiftKey && (!inside || active === first || active === root)) {
    event.preventDefault();
    last?.focus();
  } else if (!event.shiftKey && (!inside || active === last)) {
    event.preventDefault();
    first?.focus();
  }
}

// Only the topmost open dialog holds the Tab key.
const openDialogs: HTMLElement[] = [];

function onKeydown(event: KeyboardEvent): void {
  const top = openDialogs[openDialogs.length - 1];
  if (top !== undefined) keepTabInside(top, event);
}

export function useDialogFocus(root: Ref<HTMLElement | null>): void {
  let opener: Element | null = null;
  let element: HTMLElement | null = null;
  onMounted(() => {
    element = root.value;
    if (element === null) return;
    opener = document.activeElement;
    if (openDialogs.length === 0) document.addEventListener('keydown', onKeydown);
    openDialogs.push(element);
    initialFocusIn(element).focus();
  });
  onBeforeUnmount(() => {
    if (element === null) return;
    const at = openDialogs.indexOf(element);
    if (at !== -1) openDialogs.splice(at, 1);
    if (openDialogs.length === 0) document.removeEventListener('keydown', onKeydown);
    const holdsFocus = element.contains(document.activeElement) || isBodyFocused();
    // The opener may be gone (a row removed by the dialog); then the focus stays where it is.
    if (holdsFocus && opener instanceof HTMLElement && opener.isConnected) opener.focus();
  });
}

function isBodyFocused(): boolean {
  return document.activeElement === null || document.activeElement === document.body;
}
