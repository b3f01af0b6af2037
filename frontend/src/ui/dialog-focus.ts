// A modal dialog takes the focus when it opens, keeps Tab inside while it is open, hides the
// page behind it from the keyboard and from assistive technology, and gives the focus back to
// what opened it when it closes.
import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue';
import { focusableIn } from './focusable';
import { focusWithRing } from './focus-ring';
import { mountLiveRegions } from './live-region';
import { pushModal, removeModal, topModal } from './modal-stack';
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
function keepTabInside(root: HTMLElement, event: KeyboardEvent): void {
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

// Only the topmost open dialog hides what lies behind it, and holds the Tab key when it is one
// that the keyboard walks (a console modal leaves the keys to the console's own focus).
const tabHolders = new WeakSet<HTMLElement>();
const hidden = new Set<HTMLElement>();

// A part of the page marked so stands in front with any modal and keeps working while one
// stands (the console's hint bar, whose buttons act on the modal; a scrim that closes it).
const besideModalAttribute = 'data-beside-modal';

function onKeydown(event: KeyboardEvent): void {
  const top = topModal();
  if (top !== undefined && tabHolders.has(top)) keepTabInside(top, event);
}

// Everything beside the dialog, the parts in front with it and their ancestors is made inert.
function hidePageBehind(dialog: HTMLElement | undefined): void {
  for (const element of hidden) element.removeAttribute('inert');
  hidden.clear();
  if (dialog === undefined) return;
  const kept = [dialog, ...document.querySelectorAll<HTMLElement>(`[${besideModalAttribute}]`)];
  const path = new Set<Element>();
  for (const element of kept) {
    for (let node: Element | null = element; node !== null; node = node.parentElement)
      path.add(node);
  }
  for (const node of path) {
    if (kept.includes(node as HTMLElement) || node === document.documentElement) continue;
    for (const child of node.children) {
      if (!(child instanceof HTMLElement) || path.has(child)) continue;
      if (['inert', 'aria-live'].some((name) => child.hasAttribute(name))) continue;
      if (child.tagName === 'SCRIPT') continue;
      child.setAttribute('inert', '');
      hidden.add(child);
    }
  }
}

function holdDialog(element: HTMLElement, holdsTab: boolean): void {
  if (topModal() === undefined) document.addEventListener('keydown', onKeydown);
  pushModal(element);
  if (holdsTab) tabHolders.add(element);
  mountLiveRegions(element);
  hidePageBehind(element);
}

function releaseDialog(element: HTMLElement): void {
  removeModal(element);
  if (topModal() === undefined) document.removeEventListener('keydown', onKeydown);
  hidePageBehind(topModal());
}

// The page behind a modal whose focus is kept by other means (the console's own focus) is
// hidden from assistive technology and out of reach while the modal stands.
export function hidePageBehindModal(element: HTMLElement): () => void {
  holdDialog(element, false);
  return () => {
    releaseDialog(element);
  };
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
      focusWithRing(opener);
    if (document.activeElement !== opener) void focusAfterChange();
  };
  const follow = (next: HTMLElement | null): void => {
    if (next === element) return;
    release();
    if (next === null) return;
    opener = focusLost() ? null : document.activeElement;
    element = next;
    holdDialog(next, true);
    focusWithRing(initialFocusIn(next));
  };
  onMounted(() => {
    follow(root.value);
  });
  watch(root, follow, { flush: 'post' });
  onBeforeUnmount(release);
}
