import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiBaseUrl, setApiBaseUrl } from '../../api/headers';
import { forgetOwnCopiesForTests, rememberOwnCopy } from '../../api/picture-hosts';
import { useConsoleBackdrop } from './console-backdrop';

const serviceAddress = apiBaseUrl();

describe('the console backdrop', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    setApiBaseUrl('https://api.example.org/');
  });
  afterEach(() => {
    setApiBaseUrl(serviceAddress);
    forgetOwnCopiesForTests();
  });

  it.each([
    [
      'https://api.example.org/media/4/og/cover.webp',
      'https://api.example.org/media/4/og/cover.webp',
    ],
    ['ht\ttp://tracker.example.net/c.png', null],
    ['//tracker.example.net/c.png', null],
    ['x"), url("http://127.0.0.1:27616/c.png', null],
    ['', null],
  ])('shows %j only as the picture rule lets it', (address, shown) => {
    const backdrop = useConsoleBackdrop();
    backdrop.setArtwork(address, true);
    expect(backdrop.artwork).toBe(shown);
  });

  it("shows the media cache's own copy of a picture, and no other local address", () => {
    const copy = 'tavrix-asset://localhost/%2Fdata%2Fmedia%2Fbanner-afm.webp';
    rememberOwnCopy(copy);
    const backdrop = useConsoleBackdrop();
    backdrop.setArtwork(copy, true);
    expect(backdrop.artwork).toBe(copy);
    backdrop.setArtwork('tavrix-asset://localhost/%2Fetc%2Fpasswd', true);
    expect(backdrop.artwork).toBeNull();
  });
});
