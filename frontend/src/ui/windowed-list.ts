// The arithmetic of a list that draws only the lines in view: where each line starts, which
// lines a view reaches, what stands in for the lines left out, and where a key moves to.
// A line is one row of items: a single item in a list or a table, `columns` items in a grid.

export function lineCount(count: number, columns: number): number {
  return count <= 0 ? 0 : Math.ceil(count / Math.max(1, columns));
}

// The columns an auto-filled grid has in a width: as many minimum widths with their gaps as fit.
export function columnsFor(width: number, minWidth: number, gap: number): number {
  if (!(width > 0) || !(minWidth > 0)) return 1;
  return Math.max(1, Math.floor((width + gap) / (minWidth + gap)));
}

// The top of every line and, last, the list's whole height (tops[lines]).
export function lineTops(
  lines: number,
  sizeOf: (line: number) => number,
  gap: number,
): Float64Array {
  const tops = new Float64Array(lines + 1);
  let top = 0;
  for (let line = 0; line < lines; line += 1) {
    tops[line] = top;
    top += sizeOf(line) + gap;
  }
  tops[lines] = lines === 0 ? 0 : top - gap;
  return tops;
}

// The first line whose bottom lies below y.
function firstLineEndingAfter(tops: Float64Array, gap: number, y: number): number {
  const lines = tops.length - 1;
  let low = 0;
  let high = lines;
  while (low < high) {
    const middle = (low + high) >> 1;
    const bottom = (tops[middle + 1] ?? 0) - (middle + 1 < lines ? gap : 0);
    if (bottom > y) high = middle;
    else low = middle + 1;
  }
  return low;
}

export interface LineRange {
  first: number;
  // One past the last.
  end: number;
}

// The lines a view from top to bottom (in the list's own coordinates) reaches; none when the
// list lies wholly outside it.
export function linesInView(
  tops: Float64Array,
  gap: number,
  top: number,
  bottom: number,
): LineRange {
  const lines = tops.length - 1;
  if (lines === 0 || bottom <= 0 || top >= (tops[lines] ?? 0)) return { first: 0, end: 0 };
  const first = firstLineEndingAfter(tops, gap, top);
  let end = first;
  while (end < lines && (tops[end] ?? 0) < bottom) end += 1;
  return { first, end: Math.max(end, first + 1) };
}

type WindowPart =
  | { kind: 'line'; line: number }
  // Stands for the lines from `from` to `to` (one past the last).
  | { kind: 'spacer'; from: number; to: number; height: number };

// The lines drawn (those in range and the pinned one, which holds the focus) in order, with a
// spacer of the right height for each run of lines between them. A spacer is laid out as a
// line of its own, so the gap after it is part of what it stands for.
export function windowParts(
  tops: Float64Array,
  gap: number,
  range: LineRange,
  pinned: number | null,
): WindowPart[] {
  const lines = tops.length - 1;
  const drawn: number[] = [];
  for (let line = range.first; line < range.end && line < lines; line += 1) drawn.push(line);
  if (pinned !== null && pinned >= 0 && pinned < lines && !drawn.includes(pinned)) {
    drawn.push(pinned);
    drawn.sort((a, b) => a - b);
  }
  const parts: WindowPart[] = [];
  const spacer = (from: number, to: number) => {
    if (to > from)
      parts.push({
        kind: 'spacer',
        from,
        to,
        // The list's height (tops[lines]) has no gap after its last line.
        height: Math.max(0, (tops[to] ?? 0) + (to === lines ? gap : 0) - (tops[from] ?? 0) - gap),
      });
  };
  let next = 0;
  for (const line of drawn) {
    spacer(next, line);
    parts.push({ kind: 'line', line });
    next = line + 1;
  }
  if (drawn.length > 0) spacer(next, lines);
  else if (lines > 0) parts.push({ kind: 'spacer', from: 0, to: lines, height: tops[lines] ?? 0 });
  return parts;
}

// The item a key moves the focus to from index, or null when the key does not move it.
// Left and Right move only in a grid; a page is pageLines lines.
export function keyTarget(
  key: string,
  index: number,
  count: number,
  columns: number,
  pageLines: number,
  grid: boolean,
): number | null {
  if (count <= 0) return null;
  const last = count - 1;
  const page = Math.max(1, pageLines) * columns;
  let target: number;
  switch (key) {
    case 'ArrowDown':
      target = index + columns;
      break;
    case 'ArrowUp':
      target = index - columns;
      break;
    case 'ArrowRight':
      if (!grid) return null;
      target = index + 1;
      break;
    case 'ArrowLeft':
      if (!grid) return null;
      target = index - 1;
      break;
    case 'Home':
      target = 0;
      break;
    case 'End':
      target = last;
      break;
    case 'PageDown':
      target = index + page;
      break;
    case 'PageUp':
      target = index - page;
      break;
    default:
      return null;
  }
  // Down from the last full line of a grid lands on the last item.
  if (
    key === 'ArrowDown' &&
    target > last &&
    lineCount(count, columns) > Math.floor(index / columns) + 1
  )
    return last;
  if (target < 0 || target > last) return key === 'PageDown' ? last : key === 'PageUp' ? 0 : null;
  return target;
}

// How far to scroll so that a line from top to bottom is wholly in a view from viewTop of
// viewHeight (0 when it is); a line taller than the view shows its top.
export function scrollToShow(
  top: number,
  bottom: number,
  viewTop: number,
  viewHeight: number,
): number {
  if (top < viewTop) return top - viewTop;
  if (bottom > viewTop + viewHeight) return Math.min(top - viewTop, bottom - viewTop - viewHeight);
  return 0;
}
