// After a change that took away what held the focus (a page or a phase replaced, a dialog
// closed whose opener is gone), the focus goes to the page's heading or its first control
// rather than falling to the body.
import { nextTick } from 'vue';
import { focusableIn } from './focusable';
import { focusWithRing } from './focus-ring';
import { topModal } from './modal-stack';

// A toast whose action was taken holds the focus only until it is gone.
const leavingToast = '[data-sonner-toast][data-removed="true"]';

export function focusLost(): boolean {
  const active = document.activeElement;
  return (
    active === null ||
    active === document.body ||
    !active.isConnected ||
    active.closest(leavingToast) !== null
  );
}

// The topmost modal layer (a dialog, a view over the shell), else the page's main region, else
// the document.
function pageScope(): HTMLElement {
  const dialogs = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')];
  return (
    topModal() ?? dialogs[dialogs.length - 1] ?? document.querySelector('main') ?? document.body
  );
}

// A heading takes the focus without entering the Tab order.
function focusPageStart(scope: HTMLElement = pageScope()): boolean {
  const heading = scope.querySelector<HTMLElement>('h1') ?? scope.querySelector('h2');
  const target = heading ?? focusableIn(scope)[0] ?? null;
  if (target === null) return false;
  if (target === heading && !target.hasAttribute('tabindex')) {
    target.tabIndex = -1;
    target.dataset['pageStart'] = '';
  }
  focusWithRing(target);
  return document.activeElement === target;
}

// Once the DOM has followed the change, the page start takes the focus if it fell to the body.
export async function focusAfterChange(): Promise<void> {
  await nextTick();
  if (focusLost()) focusPageStart();
}

// Where the player must act on a change (an error with its way out, a phase that waits for
// them), the control that acts on it takes the focus once the DOM has followed: a screen reader
// speaks a change only where the focus lands, so the control's name and description say what
// changed. Without that control, a lost focus goes to the page start. A field being typed in
// keeps the focus.
export async function focusActionAfterChange(find: () => HTMLElement | null): Promise<void> {
  await nextTick();
  if (document.activeElement?.closest('input, textarea, select, [contenteditable]')) return;
  const target = find();
  if (target !== null) focusWithRing(target);
  else if (focusLost()) focusPageStart();
}
