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

// Test DOMs without the call count every element as shown.
function isShown(element: HTMLElement): boolean {
  const check = (element as Partial<Pick<HTMLElement, 'checkVisibility'>>).checkVisibility;
  return check === undefined || check.call(element);
}
