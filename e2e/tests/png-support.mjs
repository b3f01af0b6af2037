// Pictures the fake services serve as table art.
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (bytes) => {
  let c = 0xffffffff;
  for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};

// An RGB PNG whose pixels come from pixel(x, y) → [r, g, b] (0–255 each).
export function drawnPng(width, height, pixel) {
  const rows = [];
  for (let y = 0; y < height; y += 1) {
    rows.push(0);
    for (let x = 0; x < width; x += 1) for (const value of pixel(x, y)) rows.push(Math.max(0, Math.min(255, value | 0)));
  }
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.from(rows))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A small PNG: a diagonal gradient, the picture the catalogue serves as table art.
export function gradientPng(width, height) {
  return drawnPng(width, height, (x, y) => [40 + ((x * 200) / width), 80, 200 - ((y * 150) / height)]);
}

// A small PNG in one hue, so that each table's art looks its own.
export function huePng(width, height, hue) {
  return drawnPng(width, height, (x, y) => [
    Math.min(255, hue + (x * 60) / width),
    60 + (y * 100) / height,
    200 - hue / 2,
  ]);
}
