import { describe, expect, it, vi } from 'vitest';
import { t } from '../i18n';
import type { InstalledTable } from '../app-state/installation-manifest';
import type { PackageManifest } from '../native/types';
import { runInstallPipeline, type PipelineDeps } from './install-pipeline';

const result: PackageManifest = {
  packageCode: 'afm',
  packageName: 'Attack from Mars',
  version: '1.2',
  platform: 'vpx',
  createdAt: '2026-01-01',
  files: [
    { uuid: 'u1', originalFilename: 'afm.vpx', software: 'VPX', subset: 'tables', md5: 'a' },
    { uuid: 'u2', originalFilename: 'afm.zip', software: 'PINMAME', subset: 'roms', md5: 'b' },
  ],
};

function deps(over: Partial<PipelineDeps> = {}) {
  const added: InstalledTable[] = [];
  const removed: string[] = [];
  const full: PipelineDeps = {
    settings: () => Promise.resolve({ tables: '/t', roms: '/r', base: null }),
    fetchGame: () =>
      Promise.resolve({
        code: 'afm',
        name: 'Attack from Mars',
        brand: { name: 'Bally' },
        releaseYear: 1995,
        logo: 'https://x/logo.png',
      }),
    fetchRelease: () =>
      Promise.resolve({
        url: 'https://x/afm.vpxpack',
        version: '1.2',
        tableAuthor: 'Ada',
        dmd: { enabled: true, position: { x: 0.5, y: 2 } },
      }),
    packagePath: (code) => Promise.resolve(`/tmp/${code}-uuid.vpxpack`),
    download: (_url, path, onPercent) => {
      onPercent(50);
      onPercent(100);
      return Promise.resolve(path);
    },
    remove: (path) => {
      removed.push(path);
      return Promise.resolve();
    },
    verify: () => Promise.resolve({ success: true, error: null }),
    install: (_args, onProgress) => {
      onProgress(40);
      return Promise.resolve(result);
    },
    addToManifest: (entry) => {
      added.push(entry);
      return Promise.resolve();
    },
    ...over,
  };
  return { full, added, removed };
}

describe('install pipeline', () => {
  it('goes through its steps and keeps the manifest entry', async () => {
    const { full, added, removed } = deps();
    const steps: unknown[] = [];
    const install = vi.spyOn(full, 'install');
    await runInstallPipeline(
      '12',
      {
        onStateChange: (state) => steps.push(state),
        onProgress: (percent) => steps.push(percent),
      },
      full,
    );
    expect(steps).toEqual([
      'fetchingInfo',
      'downloading',
      0,
      50,
      100,
      'verifying',
      'installing',
      0,
      40,
    ]);
    expect(install.mock.calls[0]?.[0]).toEqual({
      tablePath: '/tmp/afm-uuid.vpxpack',
      vpxTablesDir: '/t',
      vpxRomsDir: '/r',
      vpxBaseDir: null,
    });
    expect(added).toEqual([
      {
        code: 'afm',
        name: 'Attack from Mars',
        brand: 'Bally',
        year: '1995',
        version: '1.2',
        image: 'https://x/logo.png',
        tableAuthor: 'Ada',
        dmd: { enabled: true, position: { x: 0.5, y: 1 } },
        hasNvram: false,
        files: [
          { software: 'VPX', subset: 'tables', filename: 'afm.vpx', md5: 'a' },
          { software: 'PINMAME', subset: 'roms', filename: 'afm.zip', md5: 'b' },
        ],
      },
    ]);
    expect(removed).toEqual([]);
  });

  it.each([
    {
      name: 'a bad signature, with its reason',
      over: { verify: () => Promise.resolve({ success: false, error: 'signature invalide' }) },
      text: 'signature invalide',
    },
    {
      name: 'a bad signature without a reason',
      over: { verify: () => Promise.resolve({ success: false, error: null }) },
      text: t('dialogs.install.states.verifyFailed'),
    },
    {
      name: 'a check that fails',
      over: { verify: () => Promise.reject('manifest.json absent') },
      text: 'manifest.json absent',
    },
    {
      name: 'an install that fails',
      over: { install: () => Promise.reject('MD5 incorrect pour afm.vpx') },
      text: 'MD5 incorrect pour afm.vpx',
    },
  ])('removes the package after $name', async ({ over, text }) => {
    const { full, added, removed } = deps(over);
    await expect(runInstallPipeline('12', {}, full)).rejects.toSatisfy(
      (error) => (error instanceof Error ? error.message : error) === text,
    );
    expect(removed).toEqual(['/tmp/afm-uuid.vpxpack']);
    expect(added).toEqual([]);
  });

  it('passes on what the native installation waits for', async () => {
    const notices: string[] = [];
    const { full } = deps({
      install: (_args, _onProgress, onNotice) => {
        onNotice('En attente : une autre installation ou désinstallation utilise /vpx/Tables…');
        return Promise.resolve(result);
      },
    });
    await runInstallPipeline('12', { onNotice: (text) => notices.push(text) }, full);
    expect(notices).toEqual([
      'En attente : une autre installation ou désinstallation utilise /vpx/Tables…',
    ]);
  });

  it('refuses to start without the tables and ROMs folders', async () => {
    const { full } = deps({
      settings: () => Promise.resolve({ tables: '/t', roms: null, base: null }),
    });
    const fetchGame = vi.spyOn(full, 'fetchGame');
    await expect(runInstallPipeline('12', {}, full)).rejects.toThrow(
      t('errors.store.vpxDirsNotConfigured'),
    );
    expect(fetchGame).not.toHaveBeenCalled();
  });
});
