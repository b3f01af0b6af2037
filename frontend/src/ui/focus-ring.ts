// A focus that a script moves (a menu or a dialog giving it back to its button) does not get
// the engine's keyboard ring. After a key such a focus is marked, and the mark shows the ring a
// Tab would (`keyboard-focus` in the styles) until the element loses the focus; after a press of
// the pointer it stays plain.
const focusRingAttribute = 'data-focus-ring';

let pointerLast = false;
if (typeof document !== 'undefined') {
  document.addEventListener(
    'pointerdown',
    () => {
      pointerLast = true;
    },
    true,
  );
  document.addEventListener(
    'keydown',
    () => {
      pointerLast = false;
    },
    true,
  );
}

export function focusWithRing(element: HTMLElement, options?: FocusOptions): void {
  element.focus(options);
  if (pointerLast || document.activeElement !== element || element.matches(':focus-visible'))
    return;
  element.setAttribute(focusRingAttribute, '');
  element.addEventListener(
    'blur',
    () => {
      element.removeAttribute(focusRingAttribute);
    },
    { once: true },
  );
}
