// Pictures for the tests of the picture rule: the header bytes of each format, the nested
// <use> SVG that once froze the page, and their inline addresses.

function be32(value: number): number[] {
  return [(value >>> 24) & 255, (value >>> 16) & 255, (value >>> 8) & 255, value & 255];
}
const le16 = (value: number) => [value & 255, (value >>> 8) & 255];
const le24 = (value: number) => [...le16(value), (value >>> 16) & 255];
const text = (value: string) => Array.from(value, (c) => c.charCodeAt(0));
const zeros = (count: number) => new Array<number>(count).fill(0);

export function pngBytes(width: number, height: number): Uint8Array {
  return Uint8Array.from([
    0x89,
    0x50,
    0x4e,
    0x47,
    0x0d,
    0x0a,
    0x1a,
    0x0a,
    ...be32(13),
    ...text('IHDR'),
    ...be32(width),
    ...be32(height),
    8,
    6,
    0,
    0,
    0,
    ...zeros(36),
  ]);
}

export function jpegBytes(width: number, height: number): Uint8Array {
  const app0 = [0xff, 0xe0, 0, 16, ...text('JFIF'), 0, 1, 1, 0, 0, 1, 0, 1, 0, 0];
  const sof = [0xff, 0xc0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255];
  return Uint8Array.from([
    0xff,
    0xd8,
    ...app0,
    ...sof,
    ...new Array<number>(10).fill(1),
    0xff,
    0xda,
  ]);
}

export function gifBytes(width: number, height: number): Uint8Array {
  return Uint8Array.from([...text('GIF89a'), ...le16(width), ...le16(height), ...zeros(8)]);
}

export function webpBytes(width: number, height: number): Uint8Array {
  return Uint8Array.from([
    ...text('RIFF'),
    ...zeros(4),
    ...text('WEBPVP8X'),
    10,
    0,
    0,
    0,
    ...zeros(4),
    ...le24(width - 1),
    ...le24(height - 1),
    ...zeros(8),
  ]);
}

// Ten <use> of the level below at each of six levels: a million shapes from 1.5 KB.
export function nestedUseSvg(): string {
  let svg =
    '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"><defs><rect id="l0" width="1" height="1"/>';
  for (let level = 1; level <= 6; level += 1) {
    svg += `<g id="l${String(level)}">`;
    for (let i = 0; i < 10; i += 1) svg += `<use xlink:href="#l${String(level - 1)}"/>`;
    svg += '</g>';
  }
  return `${svg}</defs><use xlink:href="#l6"/></svg>`;
}

export function inlineAddress(type: string, bytes: Uint8Array | string): string {
  const raw = typeof bytes === 'string' ? bytes : String.fromCharCode(...bytes);
  return `data:${type};base64,${btoa(raw)}`;
}
