import { describe, expect, it } from 'vitest';
import type { InstalledTable } from '../app-state/installation-manifest';
import { downloadFile, percentOf } from './download';
import {
  filesExclusiveToTable,
  nvramCacheFileName,
  playSettingsNvramPath,
  tableEmulator,
} from './local-files';

const entry = (code: string, files: [string, string, string][]): InstalledTable => ({
  code,
  name: code,
  brand: '',
  year: '',
  version: '1',
  image: '',
  tableAuthor: null,
  dmd: null,
  hasNvram: false,
  files: files.map(([software, subset, filename]) => ({ software, subset, filename, md5: 'm' })),
});

describe('local table files', () => {
  it.each([
    { code: 'afm', version: '1.2', rom: 'afm_113b', name: 'afm-1.2-afm_113b.nv' },
    { code: 'my table/2', version: '', rom: 'tz:92', name: 'my_table_2-0-tz_92.nv' },
    { code: 'é', version: '1 beta', rom: '../x', name: '_-1_beta-.._x.nv' },
  ])('names the NVRAM cache of $code $version $rom', ({ code, version, rom, name }) => {
    expect(nvramCacheFileName(code, version, rom)).toBe(name);
  });

  it('keeps a ROM file that another installed table lists', () => {
    const afm = entry('afm', [
      ['VPX', 'tables', 'afm.vpx'],
      ['PINMAME', 'roms', 'shared.zip'],
    ]);
    const other = entry('afm2', [
      ['VPX', 'tables', 'afm2.vpx'],
      ['PINMAME', 'roms', 'SHARED.ZIP'],
    ]);
    expect(filesExclusiveToTable(afm, [afm, other]).map((f) => f.filename)).toEqual(['afm.vpx']);
    expect(filesExclusiveToTable(afm, [afm]).map((f) => f.filename)).toEqual([
      'afm.vpx',
      'shared.zip',
    ]);
  });

  it.each([
    { files: [['VPX', 'tables', 'a.vpx']] as [string, string, string][], emulator: 'vpinmame' },
    {
      files: [
        ['VPX', 'tables', 'a.vpx'],
        ['ZENTOLO', 'root', 'a.zip'],
      ] as [string, string, string][],
      emulator: 'zentolo',
    },
  ])('finds the $emulator emulator', ({ files, emulator }) => {
    expect(tableEmulator(entry('a', files).files)).toBe(emulator);
  });

  it.each([
    { data: { nvramPath: ' nvram/a.nv ' }, path: 'nvram/a.nv' },
    { data: { nvramPath: '   ' }, path: null },
    { data: { nvramPath: 3 }, path: null },
    { data: null, path: null },
  ])('reads the NVRAM path of $data', ({ data, path }) => {
    expect(playSettingsNvramPath(data)).toBe(path);
  });
});

describe('download with percentages', () => {
  it('reports each whole percentage once and 100 at the end', async () => {
    const seen: number[] = [];
    await downloadFile('nvram', 'u', '/p', (p) => seen.push(p), {
      download: (_k, _u, _p, progress) => {
        for (const received of [0, 1, 370, 375, 999])
          progress({ received, total: received === 0 ? 0 : 1000 });
        return Promise.resolve();
      },
      remove: () => Promise.resolve(),
    });
    expect(seen).toEqual([0, 37, 99, 100]);
  });

  it('removes the target when the download fails', async () => {
    const removed: string[] = [];
    await expect(
      downloadFile('nvram', 'u', '/p', null, {
        download: () => Promise.reject(new Error('HTTP 500')),
        remove: (path) => {
          removed.push(path);
          return Promise.reject(new Error('gone already'));
        },
      }),
    ).rejects.toThrow('HTTP 500');
    expect(removed).toEqual(['/p']);
  });

  it.each([
    { received: 5, total: 0, percent: null },
    { received: 2000, total: 1000, percent: 100 },
    { received: 999, total: 1000, percent: 99 },
  ])('turns $received of $total into $percent', ({ received, total, percent }) => {
    expect(percentOf({ received, total })).toBe(percent);
  });
});
