// What an outside picture may be, told by its bytes and never by its name or declared type:
// PNG, JPEG, WebP or GIF, within a bound on bytes and on pixels, read from the header. The
// shell's media scheme holds the same rule for the files it serves. No imports: the Markdown
// worker uses it too.

export const pictureByteLimit = 16 * 1024 * 1024;
const pictureSideLimit = 8192;
const picturePixelLimit = 4096 * 4096;

type PictureType = 'png' | 'jpeg' | 'webp' | 'gif';

interface PictureHeader {
  type: PictureType;
  width: number;
  height: number;
}

function startsWith(bytes: Uint8Array, prefix: readonly number[], at = 0): boolean {
  return prefix.every((byte, index) => bytes[at + index] === byte);
}

function ascii(bytes: Uint8Array, at: number, text: string): boolean {
  return startsWith(
    bytes,
    Array.from(text, (c) => c.charCodeAt(0)),
    at,
  );
}

const u8 = (bytes: Uint8Array, at: number) => bytes[at] ?? 0;
const be16 = (bytes: Uint8Array, at: number) => (u8(bytes, at) << 8) | u8(bytes, at + 1);
const le16 = (bytes: Uint8Array, at: number) => u8(bytes, at) | (u8(bytes, at + 1) << 8);
const le24 = (bytes: Uint8Array, at: number) => le16(bytes, at) | (u8(bytes, at + 2) << 16);
const be32 = (bytes: Uint8Array, at: number) => be16(bytes, at) * 65536 + be16(bytes, at + 2);

function png(bytes: Uint8Array): PictureHeader | null {
  if (!startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) return null;
  if (bytes.length < 24 || !ascii(bytes, 12, 'IHDR')) return null;
  return { type: 'png', width: be32(bytes, 16), height: be32(bytes, 20) };
}

function gif(bytes: Uint8Array): PictureHeader | null {
  if (!ascii(bytes, 0, 'GIF87a') && !ascii(bytes, 0, 'GIF89a')) return null;
  if (bytes.length < 10) return null;
  return { type: 'gif', width: le16(bytes, 6), height: le16(bytes, 8) };
}

function webp(bytes: Uint8Array): PictureHeader | null {
  if (!ascii(bytes, 0, 'RIFF') || !ascii(bytes, 8, 'WEBP') || bytes.length < 30) return null;
  if (ascii(bytes, 12, 'VP8 ')) {
    if (!startsWith(bytes, [0x9d, 0x01, 0x2a], 23)) return null;
    return { type: 'webp', width: le16(bytes, 26) & 0x3fff, height: le16(bytes, 28) & 0x3fff };
  }
  if (ascii(bytes, 12, 'VP8L')) {
    if (u8(bytes, 20) !== 0x2f) return null;
    const bits =
      u8(bytes, 21) | (u8(bytes, 22) << 8) | (u8(bytes, 23) << 16) | (u8(bytes, 24) << 24);
    return { type: 'webp', width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (ascii(bytes, 12, 'VP8X')) {
    return { type: 'webp', width: le24(bytes, 24) + 1, height: le24(bytes, 27) + 1 };
  }
  return null;
}

// The start-of-frame markers, whose segment holds the picture's size.
function isStartOfFrame(marker: number): boolean {
  return marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
}

function jpeg(bytes: Uint8Array): PictureHeader | null {
  if (!startsWith(bytes, [0xff, 0xd8, 0xff])) return null;
  let at = 2;
  while (at + 4 <= bytes.length) {
    if (u8(bytes, at) !== 0xff) return null;
    const marker = u8(bytes, at + 1);
    // Fill bytes and markers without a segment.
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    const length = be16(bytes, at + 2);
    if (length < 2) return null;
    if (isStartOfFrame(marker)) {
      if (at + 9 > bytes.length) return null;
      return { type: 'jpeg', width: be16(bytes, at + 7), height: be16(bytes, at + 5) };
    }
    // The picture data starts before any size was given.
    if (marker === 0xda || marker === 0xd9) return null;
    at += 2 + length;
  }
  return null;
}

export function pictureHeader(bytes: Uint8Array): PictureHeader | null {
  return png(bytes) ?? jpeg(bytes) ?? webp(bytes) ?? gif(bytes);
}

// The picture's header when the bytes are a picture that may be shown, else null.
export function checkedPicture(bytes: Uint8Array): PictureHeader | null {
  if (bytes.length > pictureByteLimit) return null;
  const header = pictureHeader(bytes);
  if (header === null) return null;
  const { width, height } = header;
  if (width < 1 || height < 1 || width > pictureSideLimit || height > pictureSideLimit) return null;
  return width * height <= picturePixelLimit ? header : null;
}
