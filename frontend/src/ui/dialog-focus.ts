// A modal dialog takes the focus when it opens, keeps Tab inside while it is open, hides the
// page behind it from the keyboard and from assistive technology, and gives the focus back to
// what opened it when it closes.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue';
import { focusableIn } from './focusable';
import { focusAfterChange, focusLost } from './page-focus';

// A confirmation marks its safe control with `data-autofocus`; otherwise the first control
// takes the focus, or the dialog itself when it has none.
function initialFocusIn(root: HTMLElement): HTMLElement {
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

// Only the topmost open dialog holds the Tab key and hides what lies behind it.
const openDialogs: HTMLElement[] = [];
const hidden = new Set<HTMLElement>();

function onKeydown(event: KeyboardEvent): void {
  const top = openDialogs[openDialogs.length - 1];
  if (top !== undefined) keepTabInside(top, event);
}

// Everything beside the dialog and its ancestors is made inert; live regions stay outside so
// that announcements still reach the reader.
function hidePageBehind(dialog: HTMLElement | undefined): void {
  for (const element of hidden) element.removeAttribute('inert');
  hidden.clear();
  for (let node: HTMLElement | null = dialog ?? null; node !== null; node = node.parentElement) {
    const parent = node.parentElement;
    if (parent === null || node === document.body) break;
    for (const sibling of parent.children) {
      if (!(sibling instanceof HTMLElement) || sibling === node) continue;
      if (['inert', 'aria-live'].some((name) => sibling.hasAttribute(name))) continue;
      if (sibling.tagName === 'SCRIPT') continue;
      sibling.setAttribute('inert', '');
      hidden.add(sibling);
    }
  }
}

function holdDialog(element: HTMLElement): void {
  if (openDialogs.length === 0) document.addEventListener('keydown', onKeydown);
  openDialogs.push(element);
  hidePageBehind(element);
  initialFocusIn(element).focus();
}

function releaseDialog(element: HTMLElement): void {
  const at = openDialogs.indexOf(element);
  if (at !== -1) openDialogs.splice(at, 1);
  if (openDialogs.length === 0) document.removeEventListener('keydown', onKeydown);
  hidePageBehind(openDialogs[openDialogs.length - 1]);
}

// The dialog holds the focus while `root` is set: from the mount of a dialog component, or
// while the element of a dialog shown with `v-if` is rendered.
export function useDialogFocus(root: Ref<HTMLElement | null>): void {
  let opener: Element | null = null;
  let element: HTMLElement | null = null;
  const release = (): void => {
    if (element === null) return;
    const closing = element;
    element = null;
    releaseDialog(closing);
    if (!closing.contains(document.activeElement) && !focusLost()) return;
    // The opener may be gone (a row removed by the dialog, a menu closed): then the page's
    // start takes the focus once the dialog has left the page.
    if (opener instanceof HTMLElement && opener.isConnected && !opener.closest('[inert]'))
      opener.focus();
    if (document.activeElement !== opener) void focusAfterChange();
  };
  const follow = (next: HTMLElement | null): void => {
    if (next === element) return;
    release();
    if (next === null) return;
    opener = focusLost() ? null : document.activeElement;
    element = next;
    holdDialog(next);
  };
  onMounted(() => {
    follow(root.value);
  });
  watch(root, follow, { flush: 'post' });
  onBeforeUnmount(release);
}
