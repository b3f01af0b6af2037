import { flushPromises } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import { apiBaseUrl, setApiBaseUrl } from '../api/headers';
import { createFakeShim, type FakeShim } from '../native/fake-shim';
import { waitUntil } from '../test/wait';
import { artCacheKey, artSourcesOf, djb2Base36, heroArtOf, pickArt, type ArtKind } from './art';
import {
  cachedMediaUrl,
  mediaFileName,
  resetMediaCacheForTests,
  warmCachedMedia,
} from '../api/media-cache';
import { mediaSrcset, mediaVariantUrl, responsiveImage } from './media-urls';

describe('media variants', () => {
  it.each([
    ['https://cdn.x/media/7/original/a.png', 'w256', 'https://cdn.x/media/7/w256/a.webp'],
    ['https://cdn.x/media/7/original/a.png', 'original', 'https://cdn.x/media/7/original/a.png'],
    ['/media/7/p600/a.b.jpg?v=2', 'og', '/media/7/og/a.b.webp'],
    ['https://cdn.x/media/12/original/file', 'w64', 'https://cdn.x/media/12/w64/file.webp'],
    ['https://other.x/pics/a.png', 'w256', 'https://other.x/pics/a.png'],
    ['', 'w256', ''],
  ] as const)('%s as %s is %s', (url, variant, expected) => {
    expect(mediaVariantUrl(url, variant)).toBe(expected);
  });

  it('lists the widths of the formats that have one, and nothing for other URLs', () => {
    const url = 'https://cdn.x/media/3/original/t.png';
    expect(mediaSrcset(url, ['original', 'w128', 'w256'])).toBe(
      'https://cdn.x/media/3/w128/t.webp 128w, https://cdn.x/media/3/w256/t.webp 256w',
    );
    expect(mediaSrcset('https://cdn.x/t.png', ['w128'])).toBe('');
    expect(mediaSrcset(url, ['original'])).toBe('');
    expect(responsiveImage(url, 'desktopTableLogo')).toEqual({
      src: 'https://cdn.x/media/3/w128/t.webp',
      srcset: 'https://cdn.x/media/3/w128/t.webp 128w, https://cdn.x/media/3/w256/t.webp 256w',
      sizes: '128px',
    });
  });
});

describe('table art', () => {
  const full = artSourcesOf({
    poster: 'P',
    banner: 'B',
    hero: ' ',
    cover: 'C',
    logo: 'L',
  });

  it.each([
    ['poster', 'poster'],
    ['banner', 'banner'],
    ['hero', 'banner'],
    ['cover', 'cover'],
    ['logo', 'logo'],
  ] as [ArtKind, ArtKind][])('asked for %s, shows %s (blank fields are skipped)', (asked, got) => {
    expect(pickArt(full, asked)?.kind).toBe(got);
  });

  it('shows a lone logo for every kind, but never as the backdrop', () => {
    const onlyLogo = artSourcesOf({ logo: 'https://cdn.x/media/1/original/l.png' });
    for (const kind of ['poster', 'banner', 'hero', 'cover', 'logo'] as const)
      expect(pickArt(onlyLogo, kind)).toEqual({ kind: 'logo', url: onlyLogo.logo });
    expect(heroArtOf(onlyLogo)).toBeNull();
    expect(heroArtOf(full)).toEqual({ kind: 'banner', url: 'B' });
  });

  it('keys the cache by the URL, so a new picture makes a new file', () => {
    expect(djb2Base36('')).toBe((5381).toString(36));
    expect(djb2Base36('a')).toBe((5381 * 33 + 97).toString(36));
    const a = artCacheKey('afm', { kind: 'hero', url: 'https://x/1.png' });
    const b = artCacheKey('afm', { kind: 'hero', url: 'https://x/2.png' });
    expect(a.kind).toBe('table-hero');
    expect(a.code).toMatch(/^afm-[0-9a-z]+$/);
    expect(a.code).not.toBe(b.code);
  });
});

describe('media cache', () => {
  let shim: FakeShim;
  let files: Map<string, string>;
  let downloads: { url: string; path: string }[];
  let failDownload: string | null;
  let releaseDownload: (() => void) | null;
  let holdDownloads: boolean;

  const serviceAddress = apiBaseUrl();
  beforeEach(() => {
    // The service's media host.
    setApiBaseUrl('https://cdn.x');
    resetMediaCacheForTests();
    files = new Map();
    downloads = [];
    failDownload = null;
    holdDownloads = false;
    releaseDownload = null;
    shim = createFakeShim(async (cmd, args) => {
      const a = args ?? {};
      switch (cmd) {
        case 'plugin:path|resolve_directory':
          return '/local';
        case 'plugin:path|join':
          return (a['paths'] as string[]).join('/');
        case 'plugin:fs|exists':
          return (
            files.has(String(a['path'])) ||
            [...files.keys()].some((f) => f.startsWith(`${String(a['path'])}/`))
          );
        case 'plugin:fs|mkdir':
          return null;
        case 'plugin:fs|remove':
          files.delete(String(a['path']));
          return null;
        case 'plugin:upload|download': {
          const path = String(a['path']);
          downloads.push({ url: String(a['url']), path });
          if (holdDownloads) await new Promise<void>((resolve) => (releaseDownload = resolve));
          // As the shell does: the part file, then the rename once complete.
          files.set(`${path}.part`, 'partial');
          // The shell rejects with its error text, a plain string.
          // eslint-disable-next-line @typescript-eslint/only-throw-error
          if (failDownload !== null) throw failDownload;
          files.delete(`${path}.part`);
          files.set(path, 'picture');
          return null;
        }
        default:
          return null;
      }
    });
    vi.stubGlobal('__TAVRIX__', shim);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  afterEach(() => {
    resetMediaCacheForTests();
    setApiBaseUrl(serviceAddress);
  });

  const local = (name: string) =>
    `tavrix-asset://localhost/${encodeURIComponent(`/local/media/${name}`)}`;

  it.each([
    ['table-hero', 'afm-1x', 'https://cdn.x/media/12/original/file', 'table-hero-afm-1x.img'],
    ['table-logo', 'a/b.c', 'https://cdn.x/a.PNG?x=1.jpg', 'table-logo-a_b_c.png'],
    ['table-logo', 'x', 'https://cdn.x/a.toolong', 'table-logo-x.img'],
    ['k:y', 'é', 'https://cdn.x/a.webp#f', 'k_y-_.webp'],
  ])('names the file of %s %s from %s as %s', (kind, code, url, name) => {
    expect(mediaFileName(kind, code, url)).toBe(name);
  });

  it('downloads once for callers asking at the same time, then serves the local file', async () => {
    holdDownloads = true;
    const url = 'https://cdn.x/media/1/w256/a.webp';
    const first = cachedMediaUrl('table-logo', 'afm', url);
    const second = cachedMediaUrl('table-logo', 'afm', url);
    expect(await waitUntil(() => releaseDownload !== null)).toBe(true);
    releaseDownload?.();
    expect(await first).toBe(local('table-logo-afm.webp'));
    expect(await second).toBe(local('table-logo-afm.webp'));
    expect(await cachedMediaUrl('table-logo', 'afm', url)).toBe(local('table-logo-afm.webp'));
    expect(downloads).toEqual([{ url, path: '/local/media/table-logo-afm.webp' }]);
  });

  it('reuses a file left by an earlier run without downloading it again', async () => {
    files.set('/local/media/table-hero-x.png', 'picture');
    expect(await cachedMediaUrl('table-hero', 'x', 'https://cdn.x/h.png')).toBe(
      local('table-hero-x.png'),
    );
    expect(downloads).toEqual([]);
  });

  it('never serves a part file cut short by a crash: it downloads the picture again', async () => {
    files.set('/local/media/table-hero-x.png.part', 'cut short');
    expect(await cachedMediaUrl('table-hero', 'x', 'https://cdn.x/h.png')).toBe(
      local('table-hero-x.png'),
    );
    expect(downloads).toHaveLength(1);
    expect(files.get('/local/media/table-hero-x.png')).toBe('picture');
  });

  it('shows no picture after a failed download, leaves no file, and retries later', async () => {
    failDownload = 'download failed: HTTP 500';
    const url = 'https://cdn.x/h.png';
    expect(await cachedMediaUrl('table-hero', 'x', url)).toBe('');
    expect([...files.keys()]).toEqual([]);
    failDownload = null;
    expect(await cachedMediaUrl('table-hero', 'x', url)).toBe(local('table-hero-x.png'));
    expect(downloads).toHaveLength(2);
  });

  it.each([
    [
      'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==',
      true,
    ],
    ['DATA:image/svg+xml,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22/%3E', false],
  ])(
    'shows a picture written into its address as it is when its bytes pass: no file, no download, no error line',
    async (url, shown) => {
      const errors = vi.spyOn(console, 'error');
      errors.mockClear();
      expect(await cachedMediaUrl('table-logo', 'afm', url)).toBe(shown ? url : '');
      expect(shim.calls).toEqual([]);
      expect(errors).not.toHaveBeenCalled();
    },
  );

  it.each([
    'https://tracker.example.net/pixel.png',
    'http://cdn.x/a.png',
    ' https://cdn.x.tracker.example.net/a.png',
    // The URL parser drops the tab: another host's web address.
    'ht\ttp://tracker.example.net/a.png',
    '//tracker.example.net/a.png',
    '/media/1/a.png',
    'data:text/html,<img src=https://tracker.example.net/a.png>',
  ])('neither fetches nor shows a picture from another host: %s', async (url) => {
    expect(await cachedMediaUrl('table-logo', 'afm', url)).toBe('');
    expect(downloads).toEqual([]);
  });

  it('asks the shell for the media folder once, whatever the pictures a page shows', async () => {
    for (const code of ['afm', 'mm', 'tz'])
      files.set(`/local/media/table-poster-${code}.png`, 'picture');
    await Promise.all(
      ['afm', 'mm', 'tz'].map((code) =>
        cachedMediaUrl('table-poster', code, 'https://cdn.x/p.png'),
      ),
    );
    expect(await cachedMediaUrl('table-hero', 'afm', 'https://cdn.x/h.png')).toBe(
      local('table-hero-afm.png'),
    );
    const asked = shim.calls.filter((call) => call.cmd === 'plugin:path|resolve_directory');
    expect(asked).toHaveLength(1);
  });

  it('asks for the media folder again after the shell failed to give it', async () => {
    let refuse = true;
    const shell = shim;
    vi.stubGlobal(
      '__TAVRIX__',
      createFakeShim(async (cmd, args) => {
        // The shell rejects with its error text, a plain string.
        // eslint-disable-next-line @typescript-eslint/only-throw-error
        if (cmd === 'plugin:path|resolve_directory' && refuse) throw 'no folder';
        return shell.invoke(cmd, args);
      }),
    );
    expect(await cachedMediaUrl('table-hero', 'x', 'https://cdn.x/h.png')).toBe('');
    refuse = false;
    expect(await cachedMediaUrl('table-hero', 'x', 'https://cdn.x/h.png')).toBe(
      local('table-hero-x.png'),
    );
  });

  it('caches a picture ahead of its view and decodes it there, once', async () => {
    const decoded: string[] = [];
    const engine = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'decode');
    Object.defineProperty(HTMLImageElement.prototype, 'decode', {
      configurable: true,
      value(this: HTMLImageElement) {
        decoded.push(this.src);
        return Promise.resolve();
      },
    });
    onTestFinished(() => {
      if (engine) Object.defineProperty(HTMLImageElement.prototype, 'decode', engine);
      else Reflect.deleteProperty(HTMLImageElement.prototype, 'decode');
    });
    warmCachedMedia('table-hero', 'x', 'https://cdn.x/h.png');
    expect(await waitUntil(() => decoded.length > 0)).toBe(true);
    expect(decoded).toEqual([local('table-hero-x.png')]);
    expect(downloads).toEqual([
      { url: 'https://cdn.x/h.png', path: '/local/media/table-hero-x.png' },
    ]);
    expect(await cachedMediaUrl('table-hero', 'x', 'https://cdn.x/h.png')).toBe(
      local('table-hero-x.png'),
    );
    expect(downloads).toHaveLength(1);
    // A pointer passing over the card again decodes nothing more.
    warmCachedMedia('table-hero', 'x', 'https://cdn.x/h.png');
    await flushPromises();
    expect(decoded).toHaveLength(1);
  });

  it('caches a picture without a cache key under its address, by the same rule', async () => {
    expect(await cachedMediaUrl('', 'x', 'https://cdn.x/h.png')).toBe(
      local(`picture-${djb2Base36('https://cdn.x/h.png')}.png`),
    );
    expect(await cachedMediaUrl('k', '', 'u')).toBe('');
    expect(await cachedMediaUrl('k', '', '//tracker.example.net/a.png')).toBe('');
    expect(downloads).toHaveLength(1);
  });
});
