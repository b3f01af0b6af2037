// After a change that took away what held the focus (a page or a phase replaced, a dialog
// closed whose opener is gone), the focus goes to the page's heading or its first control
// rather than falling to the body.
import { nextTick } from 'vue';
import { focusableIn } from './focusable';
import { focusWithRing } from './focus-ring';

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

// The topmost open modal dialog, else the page's main region, else the document.
function pageScope(): HTMLElement {
  const dialogs = [...document.querySelectorAll<HTMLElement>('[aria-modal="true"]')];
  return dialogs[dialogs.length - 1] ?? document.querySelector('main') ?? document.body;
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
