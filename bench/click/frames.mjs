// The screen as Xvfb keeps it (-fbdir writes it as the XWD file Xvfb_screen0): one window's
// rectangle read again and again, keeping each picture that differs from the one before with the
// moment it was read.
import { closeSync, openSync, readSync } from "node:fs";

const headerFields = 25;

// The layout of the XWD file: where the pixels start and how long a row is.
function xwdLayout(fd) {
  const header = Buffer.alloc(headerFields * 4);
  readSync(fd, header, 0, header.length, 0);
  const field = (index) => header.readUInt32BE(index * 4);
  const [headerSize, width, height, bitsPerPixel, bytesPerLine, colours] = [
    field(0), field(4), field(5), field(11), field(12), field(19),
  ];
  if (bitsPerPixel !== 32) throw new Error(`XWD with ${bitsPerPixel} bits a pixel`);
  return { start: headerSize + colours * 12, width, height, bytesPerLine };
}

// A reader of the box { x, y, width, height } of the screen in the file.
export function openScreen(file, box) {
  const fd = openSync(file, "r");
  const layout = xwdLayout(fd);
  if (box.x < 0 || box.y < 0 || box.x + box.width > layout.width || box.y + box.height > layout.height)
    throw new Error(`the box ${JSON.stringify(box)} is not inside the ${layout.width}×${layout.height} screen`);
  const rowBytes = box.width * 4;
  // Whole rows of the screen are read at once, then the box's part of each is kept.
  const span = Buffer.alloc(box.height * layout.bytesPerLine);
  const offset = layout.start + box.y * layout.bytesPerLine;
  return {
    box,
    read() {
      readSync(fd, span, 0, span.length, offset);
      const picture = Buffer.allocUnsafe(box.height * rowBytes);
      for (let row = 0; row < box.height; row += 1)
        span.copy(picture, row * rowBytes, row * layout.bytesPerLine + box.x * 4, row * layout.bytesPerLine + box.x * 4 + rowBytes);
      return picture;
    },
    close: () => closeSync(fd),
  };
}

// The share (0–1) of the pixels of two pictures of the same box that differ.
export function differingShare(a, b) {
  const pixels = a.length / 4;
  let differing = 0;
  for (let at = 0; at < a.length; at += 4) if (a.readUInt32LE(at) !== b.readUInt32LE(at)) differing += 1;
  return differing / pixels;
}

const pause = () => new Promise((resolve) => setImmediate(resolve));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Reads the screen every `everyMs` until stop() or until it stayed the same for `stillMs`
// (once something changed, or from the start with `fromStart`), at most `limitMs`. Resolves
// with the pictures that differ from the one before: [{ at, picture }], `at` on the
// performance clock. The first is the screen when it began.
export function watchScreen(screen, { everyMs = 2, stillMs = 1500, limitMs = 10_000, fromStart = false } = {}) {
  let stopped = false;
  const done = (async () => {
    const began = performance.now();
    const pictures = [{ at: began, picture: screen.read() }];
    let lastChange = began;
    for (;;) {
      await (everyMs > 0 ? sleep(everyMs) : pause());
      const now = performance.now();
      const picture = screen.read();
      if (!picture.equals(pictures[pictures.length - 1].picture)) {
        pictures.push({ at: now, picture });
        lastChange = now;
      }
      const changed = pictures.length > 1 || fromStart;
      if (stopped || now - began > limitMs || (changed && now - lastChange >= stillMs)) return pictures;
    }
  })();
  return { done, stop: () => (stopped = true) };
}
