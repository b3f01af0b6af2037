// When the pointer last moved: an item takes the focus on pointer enter only when the pointer
// itself moved onto it, not when the item slid under a resting pointer.
let lastMove = -Infinity;
let watching = false;

const pointerFocusWindowMs = 100;

export function watchPointer(): void {
  if (watching) return;
  watching = true;
  window.addEventListener(
    'pointermove',
    () => {
      lastMove = performance.now();
    },
    { passive: true },
  );
}

export function pointerMovedRecently(now = performance.now()): boolean {
  return now - lastMove < pointerFocusWindowMs;
}
