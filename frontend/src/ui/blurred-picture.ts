// A picture blurred once into a small canvas that the page shows scaled up: no frame pays for
// a blur, and a scaled small picture is as soft as a blurred large one.

// The canvas' width; its height follows the picture's shape.
const blurredWidth = 96;

export interface BlurLook {
  // The blur's radius as a share of the picture's width.
  radius: number;
  saturation: number;
}

function canvasFilters(): boolean {
  return (
    typeof CanvasRenderingContext2D !== 'undefined' &&
    'filter' in CanvasRenderingContext2D.prototype
  );
}

// Draws `picture` blurred into `canvas`; false where the canvas cannot draw (no 2D context,
// or a picture with no size).
export function drawBlurred(
  canvas: HTMLCanvasElement,
  picture: HTMLImageElement,
  look: BlurLook,
): boolean {
  const { naturalWidth: width, naturalHeight: height } = picture;
  if (width === 0 || height === 0) return false;
  const context = canvas.getContext('2d');
  if (context === null) return false;
  canvas.width = blurredWidth;
  canvas.height = Math.max(1, Math.round((blurredWidth * height) / width));
  const radius = look.radius * blurredWidth;
  // Drawn a little larger than the canvas, so the blur's faded rim falls outside it.
  const grow = 1 + (4 * radius) / blurredWidth;
  const drawnWidth = canvas.width * grow;
  const drawnHeight = canvas.height * grow;
  const x = (canvas.width - drawnWidth) / 2;
  const y = (canvas.height - drawnHeight) / 2;
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'high';
  if (canvasFilters()) {
    context.filter = `blur(${radius.toFixed(2)}px) saturate(${String(look.saturation)})`;
    context.drawImage(picture, x, y, drawnWidth, drawnHeight);
    context.filter = 'none';
    return true;
  }
  // No canvas filters: a quarter-size copy scaled back up softens as much.
  const small = document.createElement('canvas');
  small.width = Math.max(1, Math.round(canvas.width / 4));
  small.height = Math.max(1, Math.round(canvas.height / 4));
  const smallContext = small.getContext('2d');
  if (smallContext === null) return false;
  smallContext.drawImage(picture, 0, 0, small.width, small.height);
  context.drawImage(small, 0, 0, canvas.width, canvas.height);
  return true;
}

// The last pictures blurred, kept small: a view that shows one again draws it in its first
// frame instead of after the picture has loaded once more.
const keptBlurs = 24;
const blurs = new Map<string, HTMLCanvasElement>();
const blurKey = (src: string, look: BlurLook) =>
  `${String(look.radius)}:${String(look.saturation)}:${src}`;

function remember(key: string, canvas: HTMLCanvasElement): void {
  blurs.delete(key);
  blurs.set(key, canvas);
  for (const old of blurs.keys()) {
    if (blurs.size <= keptBlurs) break;
    blurs.delete(old);
  }
}

// Keeps a copy of a view's blur: the view may draw into its canvas again.
export function keepBlurred(src: string, look: BlurLook, drawn: HTMLCanvasElement): void {
  const copy = document.createElement('canvas');
  copy.width = drawn.width;
  copy.height = drawn.height;
  const context = copy.getContext('2d');
  if (context === null) return;
  context.drawImage(drawn, 0, 0);
  remember(blurKey(src, look), copy);
}

// Draws a kept blur of `src` into `canvas`; false where none is kept.
export function drawKeptBlur(canvas: HTMLCanvasElement, src: string, look: BlurLook): boolean {
  const kept = blurs.get(blurKey(src, look));
  if (kept === undefined) return false;
  const context = canvas.getContext('2d');
  if (context === null) return false;
  canvas.width = kept.width;
  canvas.height = kept.height;
  context.drawImage(kept, 0, 0);
  return true;
}

const warming = new Set<string>();

// Blurs `src` ahead and keeps it, so that the view about to show it draws it in its first frame.
export function warmBlurred(src: string, look: BlurLook): void {
  const key = blurKey(src, look);
  if (src === '' || blurs.has(key) || warming.has(key) || typeof Image === 'undefined') return;
  warming.add(key);
  const picture = new Image();
  const done = () => {
    warming.delete(key);
    picture.onload = null;
    picture.onerror = null;
  };
  picture.onload = () => {
    const canvas = document.createElement('canvas');
    if (drawBlurred(canvas, picture, look)) remember(key, canvas);
    done();
  };
  picture.onerror = done;
  picture.src = src;
}
