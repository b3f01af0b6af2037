import { describe, expect, it } from 'vitest';
import {
  gifBytes,
  inlineAddress,
  jpegBytes,
  nestedUseSvg,
  pngBytes,
  webpBytes,
} from '../test/pictures';
import { isCheckedInlinePicture } from './picture-address';
import { checkedPicture, pictureByteLimit, pictureHeader } from './picture-bytes';

const svgText = new TextEncoder().encode(nestedUseSvg());

describe('the picture rule on bytes', () => {
  it.each([
    { name: 'a PNG', bytes: pngBytes(512, 512), type: 'png' },
    { name: 'a JPEG behind its JFIF segment', bytes: jpegBytes(1920, 1080), type: 'jpeg' },
    { name: 'a GIF', bytes: gifBytes(64, 64), type: 'gif' },
    { name: 'a WebP', bytes: webpBytes(1200, 630), type: 'webp' },
    { name: 'the largest side', bytes: pngBytes(8192, 2048), type: 'png' },
    { name: 'the nested <use> SVG', bytes: svgText, type: null },
    { name: 'a 30000 x 30000 PNG of a few bytes', bytes: pngBytes(30000, 30000), type: null },
    { name: 'a side past the bound', bytes: pngBytes(8193, 16), type: null },
    { name: 'too many pixels', bytes: webpBytes(8000, 8000), type: null },
    { name: 'a JPEG past the bound', bytes: jpegBytes(20000, 20000), type: null },
    { name: 'no pixels', bytes: pngBytes(0, 10), type: null },
    { name: 'a PNG cut before its size', bytes: pngBytes(1, 1).slice(0, 20), type: null },
    { name: 'nothing', bytes: new Uint8Array(), type: null },
  ])('$name: $type', ({ bytes, type }) => {
    expect(checkedPicture(bytes)?.type ?? null).toBe(type);
  });

  it('reads the size from the header', () => {
    expect(pictureHeader(jpegBytes(1920, 1080))).toEqual({
      type: 'jpeg',
      width: 1920,
      height: 1080,
    });
    expect(pictureHeader(pngBytes(30000, 30000))?.width).toBe(30000);
  });

  it('refuses more bytes than the bound', () => {
    const big = new Uint8Array(pictureByteLimit + 1);
    big.set(pngBytes(64, 64));
    expect(checkedPicture(big)).toBeNull();
    expect(checkedPicture(big.subarray(0, pictureByteLimit))).not.toBeNull();
  });
});

describe('pictures written into their own address', () => {
  const svg = nestedUseSvg();
  it.each([
    { name: 'a PNG', address: inlineAddress('image/png', pngBytes(96, 96)), shown: true },
    { name: 'a JPEG', address: inlineAddress('image/jpeg', jpegBytes(96, 96)), shown: true },
    {
      name: 'a percent-encoded GIF',
      address: `data:image/gif,${Array.from(gifBytes(4, 4), (b) => `%${b.toString(16).padStart(2, '0')}`).join('')}`,
      shown: true,
    },
    {
      name: 'the nested <use> SVG',
      address: `data:image/svg+xml,${encodeURIComponent(svg)}`,
      shown: false,
    },
    { name: 'the SVG in Base64', address: inlineAddress('image/svg+xml', svg), shown: false },
    { name: 'the SVG declared as a PNG', address: inlineAddress('image/png', svg), shown: false },
    {
      name: 'a PNG declared as an SVG',
      address: inlineAddress('image/svg+xml', pngBytes(9, 9)),
      shown: false,
    },
    {
      name: 'a large-pixel PNG',
      address: inlineAddress('image/png', pngBytes(30000, 30000)),
      shown: false,
    },
    { name: 'a broken Base64 text', address: 'data:image/png;base64,%%%', shown: false },
    { name: 'HTML', address: 'data:text/html,<script>1</script>', shown: false },
  ])('$name: shown $shown', ({ address, shown }) => {
    expect(isCheckedInlinePicture(address)).toBe(shown);
  });

  it('counts the bytes of a long address without decoding all of it', () => {
    const header = new Uint8Array(66);
    header.set(pngBytes(64, 64));
    const start = inlineAddress('image/png', header);
    const past = Math.ceil(((pictureByteLimit + 1 - header.length) * 4) / 3 / 4) * 4;
    expect(isCheckedInlinePicture(start + 'A'.repeat(past))).toBe(false);
    expect(isCheckedInlinePicture(start + 'A'.repeat(past - 8))).toBe(true);
  });
});
