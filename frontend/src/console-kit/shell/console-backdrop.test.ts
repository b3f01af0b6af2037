import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { apiBaseUrl, setApiBaseUrl } from '../../api/headers';
import { useConsoleBackdrop } from './console-backdrop';

const serviceAddress = apiBaseUrl();

describe('the console backdrop', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    setApiBaseUrl('https://api.example.org/');
  });
  afterEach(() => {
    setApiBaseUrl(serviceAddress);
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
});
