import { describe, expect, it } from 'vitest';
import type { InstallNvramOptions } from '../native/types';
import { fetchColorDmd, type ColorDmdDeps } from './color-dmd';
import { resetNvram, type NvramDeps, type NvramResetRequest } from './nvram-reset';

interface NvramCase {
  name: string;
  request?: Partial<NvramResetRequest>;
  cached?: boolean;
  cacheCopyFails?: boolean;
  link?: string | null;
  installs: [string, string, InstallNvramOptions][];
  line: string;
}

const request = (lines: string[], over: Partial<NvramResetRequest> = {}): NvramResetRequest => ({
  gameCode: 'afm',
  version: '1.2',
  rom: 'afm_113b',
  vpmDir: '/vpm/Setup64.exe',
  emulator: 'vpinmame',
  vpxExecutable: '/vpx/VPinballX64.exe',
  nvramPath: null,
  log: (message) => lines.push(message),
  ...over,
});

const cache = '/local/nvram/afm-1.2-afm_113b.nv';
const vpinmame = { emulator: 'vpinmame' as const, vpxExecutable: '/vpx/VPinballX64.exe' };

describe('NVRAM reset before a launch', () => {
  const cases: NvramCase[] = [
    {
      name: 'a Zentolo release without an NVRAM path',
      request: { emulator: 'zentolo' },
      installs: [],
      line: 'No NVRAM path on this Zentolo release, launching without reset',
    },
    {
      name: 'a cached NVRAM',
      cached: true,
      installs: [[cache, '/vpm/Setup64.exe', { keepSource: true, ...vpinmame }]],
      line: 'NVRAM reset from local cache',
    },
    {
      name: 'a cached NVRAM whose copy fails',
      cached: true,
      cacheCopyFails: true,
      link: 'https://x/nv',
      installs: [
        [cache, '/vpm/Setup64.exe', { keepSource: true, ...vpinmame }],
        ['/tmp/afm_113b.nv', '/vpm/Setup64.exe', { cachePath: cache, ...vpinmame }],
      ],
      line: 'NVRAM downloaded and cached',
    },
    {
      name: 'a release without NVRAM on the server',
      link: null,
      installs: [],
      line: 'No NVRAM on the server for this release, launching without reset',
    },
    {
      name: 'a Zentolo NVRAM downloaded',
      request: { emulator: 'zentolo', nvramPath: 'nvram/afm.nv' },
      link: 'https://x/nv',
      installs: [
        [
          '/tmp/afm_113b.nv',
          '/vpm/Setup64.exe',
          {
            cachePath: cache,
            emulator: 'zentolo',
            vpxExecutable: '/vpx/VPinballX64.exe',
            nvramRelativePath: 'nvram/afm.nv',
          },
        ],
      ],
      line: 'NVRAM downloaded and cached',
    },
    {
      name: 'a Zentolo NVRAM on a setup without a VPinMAME folder',
      request: { emulator: 'zentolo', nvramPath: 'nvram/afm.nv', vpmDir: null },
      link: 'https://x/nv',
      installs: [
        [
          '/tmp/afm_113b.nv',
          '',
          {
            cachePath: cache,
            emulator: 'zentolo',
            vpxExecutable: '/vpx/VPinballX64.exe',
            nvramRelativePath: 'nvram/afm.nv',
          },
        ],
      ],
      line: 'NVRAM downloaded and cached',
    },
  ];

  it.each(cases)('handles $name', async (c) => {
    const lines: string[] = [];
    const installs: [string, string, InstallNvramOptions][] = [];
    const deps: NvramDeps = {
      cacheFile: (name) => Promise.resolve(`/local/nvram/${name}`),
      downloadTarget: (rom) => Promise.resolve(`/tmp/${rom}.nv`),
      exists: () => Promise.resolve(c.cached === true),
      nvramLink: () => Promise.resolve(c.link ?? null),
      download: (_url, path) => Promise.resolve(path),
      installNvram: (path, base, rom, options) => {
        expect(rom).toBe('afm_113b');
        installs.push([path, base, options]);
        return c.cacheCopyFails && options.keepSource ? Promise.reject('copy') : Promise.resolve();
      },
    };
    await resetNvram(request(lines, c.request), deps);
    expect(installs).toEqual(c.installs);
    expect(lines.at(-1)).toBe(c.line);
  });
});

describe('Color DMD fetch', () => {
  function deps(files: { name: string; signedUrlLink: string }[], format = 'pac') {
    const removed: string[] = [];
    const downloaded: string[] = [];
    const stored: unknown[] = [];
    const d: ColorDmdDeps = {
      cached: () => Promise.resolve(null),
      describe: () => Promise.resolve({ format, version: '3', files }),
      downloadTarget: (name) => Promise.resolve(`/tmp/uuid-${name}`),
      download: (_url, path) => {
        downloaded.push(path);
        return Promise.resolve(path);
      },
      remove: (path) => {
        removed.push(path);
        return Promise.resolve();
      },
      store: (...args) => {
        stored.push(args);
        return Promise.resolve('/local/colordmd/afm-3');
      },
    };
    return { d, removed, downloaded, stored };
  }
  const request = {
    gameCode: 'afm',
    color: { format: 'pac' as const, version: '2' },
    log: () => undefined,
  };

  it('downloads and stores the set', async () => {
    const { d, stored } = deps([{ name: 'pin2dmd.pac', signedUrlLink: 'https://x/pac' }]);
    expect(await fetchColorDmd(request, d)).toBe('/local/colordmd/afm-3');
    expect(stored).toEqual([
      ['afm', '3', 'pac', [{ name: 'pin2dmd.pac', path: '/tmp/uuid-pin2dmd.pac' }]],
    ]);
  });

  it('answers the cached folder without downloading', async () => {
    const { d, downloaded } = deps([]);
    d.cached = () => Promise.resolve('/local/colordmd/afm-2');
    expect(await fetchColorDmd(request, d)).toBe('/local/colordmd/afm-2');
    expect(downloaded).toEqual([]);
  });

  it.each([
    {
      name: 'an unexpected file name',
      files: [
        { name: 'pin2dmd.pal', signedUrlLink: 'https://x/pal' },
        { name: '../evil.dll', signedUrlLink: 'https://x/e' },
      ],
      format: 'pac',
      text: 'Unexpected Color DMD file ../evil.dll',
      removed: ['/tmp/uuid-pin2dmd.pal'],
    },
    { name: 'no files', files: [], format: 'pac', text: 'Color DMD links not found', removed: [] },
    {
      name: 'an unknown format',
      files: [{ name: 'pin2dmd.pac', signedUrlLink: 'x' }],
      format: 'gif',
      text: 'Unknown Color DMD format gif',
      removed: [],
    },
  ])('fails on $name and leaves no download behind', async (c) => {
    const { d, removed } = deps(c.files, c.format);
    await expect(fetchColorDmd(request, d)).rejects.toThrow(c.text);
    expect(removed).toEqual(c.removed);
  });
});
