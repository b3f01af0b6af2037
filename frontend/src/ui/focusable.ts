// The controls inside an element that the Tab key reaches, in document order.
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

// Shown means laid out in a box. The box is read rather than asked of checkVisibility, which
// WebKit answers false for any element added while a style sheet loads, though it shows. Test
// DOMs without layout (and without the call) count every element as shown.
function isShown(element: HTMLElement): boolean {
  if (!('checkVisibility' in element)) return true;
  return element.getClientRects().length > 0;
}
