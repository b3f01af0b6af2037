import { flushPromises } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiBaseUrl, setApiBaseUrl } from '../api/headers';
import { queryClient } from '../api/query-client';
import { resetMediaCacheForTests } from '../api/media-cache';
import { stubEmptyMediaShell } from '../test/media-shell';
import { waitUntil } from '../test/wait';
import { readStoreAhead } from './store-ahead';

const game = (id: number, code: string, createdAt: string) => ({
  id,
  code,
  name: `Table ${code}`,
  brand: null,
  releaseYear: 1990,
  createdAt,
  description: null,
  poster: `https://cdn.x/${code}-poster.png`,
  banner: `https://cdn.x/${code}-banner.png`,
  hero: `https://cdn.x/${code}-hero.png`,
  cover: null,
  logo: null,
});

describe('the store read ahead', () => {
  const serviceAddress = apiBaseUrl();
  let downloads: string[];

  beforeEach(() => {
    setApiBaseUrl('https://cdn.x');
    resetMediaCacheForTests();
    downloads = stubEmptyMediaShell();
    // No tournament runs: the newest table is the featured one.
    vi.stubGlobal('fetch', () => Promise.resolve(Response.json({ data: [] })));
  });

  afterEach(() => {
    queryClient.clear();
    resetMediaCacheForTests();
    setApiBaseUrl(serviceAddress);
    vi.unstubAllGlobals();
  });

  it('caches the featured banner and hero and the new row posters from the catalogue read', async () => {
    queryClient.setQueryData(
      ['v1.games.with_release', {}],
      [game(1, 'afm', '2026-01-01'), game(2, 'mm', '2026-03-01'), game(3, 'tz', '2026-02-01')],
    );
    readStoreAhead();
    const wanted = [
      'https://cdn.x/mm-banner.png',
      'https://cdn.x/mm-hero.png',
      ...['mm', 'tz', 'afm'].map((code) => `https://cdn.x/${code}-poster.png`),
    ];
    expect(await waitUntil(() => wanted.every((url) => downloads.includes(url)))).toBe(true);
  });

  it('does nothing before the catalogue has been read', async () => {
    readStoreAhead();
    await flushPromises();
    expect(downloads).toEqual([]);
  });
});
