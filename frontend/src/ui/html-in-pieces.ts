// A long HTML text put into an element a piece at a time: the first piece at once, enough to
// fill a screen, then one piece a frame, so that no frame waits for the layout of the whole
// text. Text nodes longer than a piece are cut at a space or a line break; an element longer
// than a piece is copied empty and filled the same way.

// Characters put in at once, more than a dialog shows, and then per frame.
export const firstPieceChars = 6000;
export const pieceChars = 6000;

export type NextFrame = (run: () => void) => () => void;

const animationFrame: NextFrame = (run) => {
  const handle = requestAnimationFrame(run);
  return () => {
    cancelAnimationFrame(handle);
  };
};

interface PieceOptions {
  // Run over the parsed text before any of it is shown.
  prepare?: (parsed: DocumentFragment) => void;
  // Called once the whole text is in.
  done?: () => void;
  nextFrame?: NextFrame;
}

interface Level {
  from: Node;
  to: Node;
}

// Where to cut a text to keep at most `room` characters: after the last space or line break,
// else at `room`, never between the two halves of a surrogate pair.
function cutAt(text: string, room: number): number {
  const limit = Math.max(1, Math.min(room, text.length));
  const space = Math.max(text.lastIndexOf(' ', limit - 1), text.lastIndexOf('\n', limit - 1));
  if (space > 0) return space + 1;
  const code = text.charCodeAt(limit - 1);
  const splitsPair = code >= 0xd800 && code <= 0xdbff && limit < text.length;
  return splitsPair ? limit + 1 : limit;
}

// Moves up to `room` characters of what is left; false once nothing is left.
function movePiece(levels: Level[], room: number): boolean {
  let left = room;
  while (levels.length > 0) {
    const level = levels[levels.length - 1] as Level;
    const node = level.from.firstChild;
    if (node === null) {
      levels.pop();
      // An element whose content was moved leaves its empty original behind.
      if (levels.length > 0) level.from.parentNode?.removeChild(level.from);
      continue;
    }
    if (left <= 0) return true;
    const size = Math.max(1, node.textContent?.length ?? 0);
    if (size <= left) {
      level.to.appendChild(node);
      left -= size;
    } else if (node instanceof Text) {
      node.splitText(cutAt(node.data, left));
      level.to.appendChild(node);
      left = 0;
    } else {
      const copy = node.cloneNode(false);
      level.to.appendChild(copy);
      levels.push({ from: node, to: copy });
    }
  }
  return false;
}

/**
 * Replaces the content of `target` with `html`, a piece at a time. Returns the function that
 * stops what is left (the part shown stays).
 */
export function showHtmlInPieces(
  target: Element,
  html: string,
  { prepare, done, nextFrame = animationFrame }: PieceOptions = {},
): () => void {
  const template = document.createElement('template');
  template.innerHTML = html;
  prepare?.(template.content);
  target.replaceChildren();
  const levels: Level[] = [{ from: template.content, to: target }];
  let cancel: (() => void) | null = null;
  const step = (room: number): void => {
    cancel = null;
    if (movePiece(levels, room))
      cancel = nextFrame(() => {
        step(pieceChars);
      });
    else done?.();
  };
  step(firstPieceChars);
  return () => {
    cancel?.();
    cancel = null;
  };
}
