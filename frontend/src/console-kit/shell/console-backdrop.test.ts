import { createPinia, setActivePinia } from 'pinia';
import { flushPromises } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resetMediaCacheForTests } from '../../api/media-cache';
import { stubEmptyMediaShell } from '../../test/media-shell';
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
    resetMediaCacheForTests();
    vi.unstubAllGlobals();
  });

  it('shows a service picture through the media cache, never from its address', async () => {
    const downloads = stubEmptyMediaShell();
    const backdrop = useConsoleBackdrop();
    backdrop.setArtwork('https://api.example.org/media/4/og/cover.webp', true);
    expect(backdrop.artwork).toBeNull();
    await flushPromises();
    expect(downloads).toEqual(['https://api.example.org/media/4/og/cover.webp']);
    expect(backdrop.artwork).toMatch(/^tavrix-asset:.*console-art-/);
  });

  it.each([
    ['ht\ttp://tracker.example.net/c.png', null],
    ['//tracker.example.net/c.png', null],
    ['x"), url("http://127.0.0.1:27616/c.png', null],
    ['', null],
  ])('shows %j only as the picture rule lets it', async (address, shown) => {
    const backdrop = useConsoleBackdrop();
    backdrop.setArtwork(address, true);
    await flushPromises();
    expect(backdrop.artwork).toBe(shown);
  });

  it("shows the media cache's own copy of a picture, and no other local address", async () => {
    const copy = 'tavrix-asset://localhost/%2Fdata%2Fmedia%2Fbanner-afm.webp';
    rememberOwnCopy(copy);
    const backdrop = useConsoleBackdrop();
    backdrop.setArtwork(copy, true);
    expect(backdrop.artwork).toBe(copy);
    backdrop.setArtwork('tavrix-asset://localhost/%2Fetc%2Fpasswd', true);
    await flushPromises();
    expect(backdrop.artwork).toBeNull();
  });
});
