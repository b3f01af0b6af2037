// The page draws the tooltip of a `title` itself (the shell shows none), so that a tooltip
// never outlives its control: it goes with a press, a key, a wheel or scroll, the window
// losing the focus, and with the control leaving the page, losing its title or being covered.
const SHOW_DELAY_MS = 600;
const GAP_PX = 6;

interface TooltipState {
  anchor: Element | null;
  // The control just pressed: its tooltip stays away until the pointer leaves it.
  spent: Element | null;
  timer: ReturnType<typeof setTimeout> | undefined;
  bubble: HTMLElement | null;
  pointer: { x: number; y: number };
}

function titledAncestor(target: EventTarget | null): Element | null {
  if (!(target instanceof Element)) return null;
  const titled = target.closest('[title]');
  return titled !== null && (titled.getAttribute('title') ?? '').trim() !== '' ? titled : null;
}

function makeBubble(doc: Document): HTMLElement {
  const bubble = doc.createElement('div');
  bubble.dataset.tooltip = '';
  // The title already gives the control its description; the bubble is only drawn.
  bubble.setAttribute('aria-hidden', 'true');
  bubble.className = 'page-tooltip';
  return bubble;
}

function place(bubble: HTMLElement, anchor: Element, view: Window): void {
  const box = anchor.getBoundingClientRect();
  const size = bubble.getBoundingClientRect();
  const below = box.bottom + GAP_PX;
  const top = below + size.height > view.innerHeight ? box.top - GAP_PX - size.height : below;
  const centred = box.left + box.width / 2 - size.width / 2;
  const left = Math.min(Math.max(GAP_PX, centred), view.innerWidth - size.width - GAP_PX);
  bubble.style.top = `${String(Math.max(GAP_PX, top))}px`;
  bubble.style.left = `${String(Math.max(GAP_PX, left))}px`;
}

// Covered by a dialog or a menu that opened over it, the control no longer has the pointer.
function covered(anchor: Element, doc: Document, pointer: { x: number; y: number }): boolean {
  if (typeof doc.elementFromPoint !== 'function') return false;
  const top = doc.elementFromPoint(pointer.x, pointer.y);
  return top !== null && !anchor.contains(top);
}

export function installTooltips(doc: Document = document): () => void {
  const view = doc.defaultView ?? window;
  const state: TooltipState = {
    anchor: null,
    spent: null,
    timer: undefined,
    bubble: null,
    pointer: { x: 0, y: 0 },
  };

  function hide(): void {
    clearTimeout(state.timer);
    state.timer = undefined;
    state.anchor = null;
    state.bubble?.remove();
    state.bubble = null;
  }

  function show(anchor: Element): void {
    if (!anchor.isConnected || covered(anchor, doc, state.pointer)) {
      hide();
      return;
    }
    const bubble = state.bubble ?? makeBubble(doc);
    bubble.textContent = anchor.getAttribute('title');
    doc.body.append(bubble);
    state.bubble = bubble;
    place(bubble, anchor, view);
  }

  function onPointerOver(event: PointerEvent): void {
    state.pointer = { x: event.clientX, y: event.clientY };
    const anchor = titledAncestor(event.target);
    if (anchor === state.anchor) return;
    hide();
    if (anchor === null || anchor === state.spent) return;
    state.anchor = anchor;
    state.timer = setTimeout(() => {
      show(anchor);
    }, SHOW_DELAY_MS);
  }

  function onPointerOut(event: PointerEvent): void {
    const next = event.relatedTarget;
    if (state.spent !== null && !(next instanceof Node && state.spent.contains(next))) {
      state.spent = null;
    }
    if (state.anchor !== null && !(next instanceof Node && state.anchor.contains(next))) hide();
  }

  function onPress(): void {
    state.spent = state.anchor;
    hide();
  }

  // A control removed, hidden by a dialog or stripped of its title takes its tooltip along.
  const watcher = new MutationObserver(() => {
    const anchor = state.anchor;
    if (anchor === null) return;
    const gone = !anchor.isConnected || titledAncestor(anchor) !== anchor;
    if (gone || (state.bubble !== null && covered(anchor, doc, state.pointer))) hide();
  });
  watcher.observe(doc.body, { childList: true, subtree: true, attributeFilter: ['title'] });

  const options = { capture: true, passive: true };
  const listeners: [EventTarget, string, EventListener][] = [
    [doc, 'pointerover', onPointerOver as EventListener],
    [doc, 'pointerout', onPointerOut as EventListener],
    [doc, 'pointerdown', onPress],
    [doc, 'keydown', onPress],
    [doc, 'wheel', hide],
    [doc, 'scroll', hide],
    [doc, 'visibilitychange', hide],
    [view, 'blur', hide],
  ];
  for (const [target, name, listener] of listeners)
    target.addEventListener(name, listener, options);
  return () => {
    hide();
    watcher.disconnect();
    for (const [target, name, listener] of listeners) {
      target.removeEventListener(name, listener, options);
    }
  };
}
