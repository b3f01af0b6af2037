// Whether a picture's address may be shown: an inline picture whose bytes pass the picture
// rule, or one from the given origins (which is fetched and checked before it is shown). No
// imports but the rule on bytes: the Markdown worker uses it too.
import { checkedPicture, pictureByteLimit } from './picture-bytes';

const inlineAddress = /^data:([^,]*),/i;
const rasterTypes = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif']);
// A percent-encoded byte takes three characters.
const inlineLengthLimit = pictureByteLimit * 3 + 256;

function percentDecoded(text: string): string {
  return text.replace(/%([0-9a-f]{2})/gi, (_, hex: string) =>
    String.fromCharCode(parseInt(hex, 16)),
  );
}

// Enough of a picture for its header, JPEG's segments before the frame included.
const headerChars = 256 * 1024;

// The picture's size in bytes and its first bytes, read without decoding all of it.
function inlinePicture(address: string): { size: number; head: Uint8Array } | null {
  const head = inlineAddress.exec(address);
  if (head === null || address.length > inlineLengthLimit) return null;
  const parameters = (head[1] ?? '').split(';').map((part) => part.trim().toLowerCase());
  if (!rasterTypes.has(parameters[0] ?? '')) return null;
  const body = address.slice(head[0].length);
  try {
    if (parameters.includes('base64')) {
      const text = percentDecoded(body).replace(/\s/g, '');
      const padding = text.endsWith('==') ? 2 : text.endsWith('=') ? 1 : 0;
      const size = Math.floor((text.length * 3) / 4) - padding;
      return { size, head: bytesOf(atob(text.slice(0, headerChars))) };
    }
    const escapes = body.match(/%[0-9a-f]{2}/gi)?.length ?? 0;
    return {
      size: body.length - 2 * escapes,
      head: bytesOf(percentDecoded(body.slice(0, headerChars))),
    };
  } catch {
    return null;
  }
}

function bytesOf(text: string): Uint8Array {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i += 1) bytes[i] = text.charCodeAt(i) & 0xff;
  return bytes;
}

// The last verdicts, as one avatar is drawn again and again.
const verdicts = new Map<string, boolean>();
const verdictsKept = 64;

export function isInlineAddress(address: string): boolean {
  return /^data:/i.test(address);
}

// A picture written into its own address: shown only when it declares a raster type and its
// bytes are one, within the bounds.
export function isCheckedInlinePicture(address: string): boolean {
  const known = verdicts.get(address);
  if (known !== undefined) return known;
  const picture = inlinePicture(address);
  const verdict =
    picture !== null && picture.size <= pictureByteLimit && checkedPicture(picture.head) !== null;
  if (verdicts.size >= verdictsKept) verdicts.clear();
  verdicts.set(address, verdict);
  return verdict;
}

export function isPictureFrom(
  address: string | null | undefined,
  origins: readonly string[],
): boolean {
  const trimmed = address?.trim() ?? '';
  if (trimmed === '') return false;
  if (isInlineAddress(trimmed)) return isCheckedInlinePicture(trimmed);
  try {
    const url = new URL(trimmed);
    return (url.protocol === 'https:' || url.protocol === 'http:') && origins.includes(url.origin);
  } catch {
    return false;
  }
}

// Characters a CSS string holds as they are; every other one is written as an escape.
const plainInCss = /[A-Za-z0-9\-._~:/?#@!$&'()*+,;=%[\]]/;

// A CSS url() of an address already checked, quoted and escaped, so that no character of it
// can end the value or add another.
export function cssUrl(address: string): string {
  let quoted = '';
  for (const character of address) {
    quoted += plainInCss.test(character)
      ? character
      : `\\${(character.codePointAt(0) ?? 0).toString(16)} `;
  }
  return `url("${quoted}")`;
}
