// Pictures of the whole X screen, native windows included: Xvfb keeps its framebuffer as an
// XWD file (-fbdir), turned here into a PNG.
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { artifactsDir } from "./boot-support.mjs";
import { drawnPng } from "./png-support.mjs";

// The screen's pixels from an XWD file of 24 or 32 bits a pixel: { width, height, rgb(x, y) }.
export function readXwd(bytes) {
  const field = (index) => bytes.readUInt32BE(index * 4);
  const [headerSize, width, height, byteOrder, bitsPerPixel, bytesPerLine] = [
    field(0), field(4), field(5), field(7), field(11), field(12),
  ];
  const [redMask, greenMask, blueMask, colours] = [field(14), field(15), field(16), field(19)];
  if (bitsPerPixel !== 32) throw new Error(`XWD with ${bitsPerPixel} bits a pixel`);
  const start = headerSize + colours * 12;
  const channel = (pixel, mask) => {
    const shift = 31 - Math.clz32(mask & -mask);
    return (pixel & mask) >>> shift;
  };
  return {
    width,
    height,
    rgb(x, y) {
      const at = start + y * bytesPerLine + x * 4;
      const pixel = byteOrder === 0 ? bytes.readUInt32LE(at) : bytes.readUInt32BE(at);
      return [channel(pixel, redMask), channel(pixel, greenMask), channel(pixel, blueMask)];
    },
  };
}

// Writes the screen as artifacts/<name>.png.
export async function screenPicture(framebufferDir, name) {
  const screen = readXwd(await readFile(path.join(framebufferDir, "Xvfb_screen0")));
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await writeFile(file, drawnPng(screen.width, screen.height, (x, y) => screen.rgb(x, y)));
  return file;
}
