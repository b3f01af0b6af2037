// Where an element stands against the view that scrolls it: its nearest scrolling ancestor's,
// else the window's.

export function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll' || overflow === 'overlay') return node;
  }
  return null;
}

// The element starts at or below the bottom of that view: none of it is on screen.
export function startsBelowView(element: HTMLElement): boolean {
  const scroller = scrollingAncestor(element);
  const viewBottom = scroller ? scroller.getBoundingClientRect().bottom : window.innerHeight;
  return viewBottom > 0 && element.getBoundingClientRect().top >= viewBottom;
}
