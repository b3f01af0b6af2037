// The app's one place to tell assistive technology what just happened: a polite region (chat
// lines, phases, progress, toasts) and an assertive one (what needs the reader now: an error, a
// key to press). Each announcement is a new line, so a repeated text is spoken again; only the
// last few lines are kept. While a modal stands, the engine keeps only the modal in the tree:
// announcements are then made from regions inside the topmost modal.
import { topModal } from './modal-stack';

type Politeness = 'polite' | 'assertive';

const keptLines = 5;

function region(politeness: Politeness, host: HTMLElement): HTMLElement {
  const found = [...host.children].find(
    (child): child is HTMLElement =>
      child instanceof HTMLElement && child.dataset['liveRegion'] === politeness,
  );
  if (found !== undefined) return found;
  const element = document.createElement('div');
  element.dataset['liveRegion'] = politeness;
  element.setAttribute('role', politeness === 'assertive' ? 'alert' : 'status');
  element.setAttribute('aria-live', politeness);
  element.setAttribute('aria-relevant', 'additions text');
  element.className = 'sr-only';
  host.append(element);
  return element;
}

// Both regions exist before the first announcement (under the body from the start, inside a
// modal as it opens), so that it is not lost to a region the reader has not seen yet.
export function mountLiveRegions(host: HTMLElement = document.body): void {
  region('polite', host);
  region('assertive', host);
}

export function announce(text: string, politeness: Politeness = 'polite'): void {
  const spoken = text.trim();
  if (spoken === '') return;
  const target = region(politeness, topModal() ?? document.body);
  const line = document.createElement('p');
  line.textContent = spoken;
  target.append(line);
  while (target.childElementCount > keptLines) target.firstElementChild?.remove();
}
