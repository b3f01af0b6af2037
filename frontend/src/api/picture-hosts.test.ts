import { afterEach, describe, expect, it } from 'vitest';
import { apiBaseUrl, setApiBaseUrl } from './headers';
import { cssUrl } from './picture-address';
import { isServicePicture, pictureOrigins, servicePicture } from './picture-hosts';
import { inlineAddress, nestedUseSvg, pngBytes } from '../test/pictures';

const serviceAddress = apiBaseUrl();
afterEach(() => {
  setApiBaseUrl(serviceAddress);
});

describe('outside pictures', () => {
  it.each([
    ['https://api.example.org/media/7/og/cover.webp', true],
    ['  https://api.example.org/avatars/1.png  ', true],
    ['https://tracker.example.net/pixel.png', false],
    // Same host, another port or scheme: another origin.
    ['https://api.example.org:8443/a.png', false],
    ['http://api.example.org/a.png', false],
    ['https://api.example.org.tracker.net/a.png', false],
    ['https://user@tracker.net/?https://api.example.org/a.png', false],
    ['//tracker.example.net/a.png', false],
    ['/media/1/a.png', false],
    ['javascript:alert(1)', false],
    ['data:text/html,<script>1</script>', false],
    ['', false],
  ])('%j may be fetched: %s, and is never shown from its address', (address, allowed) => {
    setApiBaseUrl('https://api.example.org/');
    expect(isServicePicture(address)).toBe(allowed);
    expect(servicePicture(address)).toBeNull();
  });

  it.each([
    [inlineAddress('image/png', pngBytes(64, 64)), true],
    [inlineAddress('image/png', pngBytes(30000, 30000)), false],
    [`data:image/svg+xml,${encodeURIComponent(nestedUseSvg())}`, false],
  ])('shows an inline picture at once only when its bytes pass (%#)', (address, shown) => {
    expect(servicePicture(address)).toBe(shown ? address : null);
  });

  it('come from nowhere when the service address is not one', () => {
    setApiBaseUrl('not an address');
    expect(pictureOrigins()).toEqual([]);
    expect(isServicePicture('https://api.example.org/a.png')).toBe(false);
    expect(servicePicture(null)).toBeNull();
  });
});

describe('a picture address as a CSS background', () => {
  // As the style of an element reads it back: one layer, holding the address as it was.
  function layers(value: string): string {
    const element = document.createElement('div');
    element.style.backgroundImage = value;
    return element.style.backgroundImage;
  }

  it.each([
    ['x"), url("http://127.0.0.1:27616/c.png', 'url("x\\"), url(\\"http://127.0.0.1:27616/c.png")'],
    ['https://api.example.org/a b.png', 'url("https://api.example.org/a b.png")'],
    [
      'tavrix-asset://localhost/%2Fmedia%2Fcover.png',
      'url("tavrix-asset://localhost/%2Fmedia%2Fcover.png")',
    ],
  ])('%j stays one address in one layer', (address, read) => {
    expect(layers(cssUrl(address))).toBe(read);
  });

  it('keeps a backslash and a line break inside the value', () => {
    expect(cssUrl('a\\b\nc')).toBe('url("a\\5c b\\a c")');
  });
});
