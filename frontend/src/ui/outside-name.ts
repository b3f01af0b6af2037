// An outside name is shown at most this many characters long (letters with their marks, as
// the reader sees them); whatever the page's box, no name can swell it past a few lines.
export const shownNameLength = 160;

const graphemes = new Intl.Segmenter(undefined, { granularity: 'grapheme' });

// The name as shown: cut with an ellipsis past the bound, else as it is.
export function shownName(name: string): string {
  if (name.length <= shownNameLength) return name;
  let shown = '';
  let count = 0;
  for (const { segment } of graphemes.segment(name)) {
    if (count === shownNameLength) return `${shown}…`;
    shown += segment;
    count += 1;
  }
  return shown;
}
