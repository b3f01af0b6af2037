// The window has no system frame: a press on a drag region moves it, a double click
// maximises it. Buttons and fields inside a region keep their own clicks.
import { startWindowDragging, toggleMaximizeWindow } from '../native/window';

const interactive = 'button, a, input, select, textarea, [role="menu"]';

function inRegion(event: MouseEvent): boolean {
  const target = event.target as HTMLElement | null;
  return (
    target?.closest('[data-shell-drag-region]') != null && target.closest(interactive) === null
  );
}

export function onDragRegionMouseDown(event: MouseEvent): void {
  if (event.button !== 0 || event.detail > 1 || !inRegion(event)) return;
  startWindowDragging().catch(() => undefined);
}

export function onDragRegionDoubleClick(event: MouseEvent): void {
  if (inRegion(event)) toggleMaximizeWindow().catch(() => undefined);
}
