// The app's one place to tell assistive technology what just happened: two live regions under
// the body, polite (chat lines, phases, progress, toasts) and assertive (what needs the reader
// now: an error, a key to press). Each announcement is a new line, so a repeated text is
// spoken again; only the last few lines are kept.
type Politeness = 'polite' | 'assertive';

const keptLines = 5;

function region(politeness: Politeness): HTMLElement {
  const found = document.querySelector<HTMLElement>(`[data-live-region="${politeness}"]`);
  if (found !== null) return found;
  const element = document.createElement('div');
  element.dataset['liveRegion'] = politeness;
  element.setAttribute('role', politeness === 'assertive' ? 'alert' : 'status');
  element.setAttribute('aria-live', politeness);
  element.setAttribute('aria-relevant', 'additions text');
  element.className = 'sr-only';
  document.body.append(element);
  return element;
}

// Both regions exist from the start, so that the first announcement is not lost to a region
// the reader has not seen yet.
export function mountLiveRegions(): void {
  region('polite');
  region('assertive');
}

export function announce(text: string, politeness: Politeness = 'polite'): void {
  const spoken = text.trim();
  if (spoken === '') return;
  const target = region(politeness);
  const line = document.createElement('p');
  line.textContent = spoken;
  target.append(line);
  while (target.childElementCount > keptLines) target.firstElementChild?.remove();
}
