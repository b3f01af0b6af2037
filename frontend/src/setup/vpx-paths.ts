// The VPX locations the wizard stores: chosen one by one, or laid out by a framework install.
import { join } from '../native/path';
import { saveConfig, setConfig } from '../app-state/app-config';
import type { VpxPaths } from '../boot';

export const frameworkFolderName = 'TavrixFramework';

export async function saveVpxPaths(paths: VpxPaths): Promise<void> {
  await Promise.all([
    setConfig('vpx_base_dir', paths.vpxBaseDir),
    setConfig('vpx_vpm_dir', paths.vpxVpmDir),
    setConfig('vpx_tables_dir', paths.vpxTablesDir),
    setConfig('vpx_roms_dir', paths.vpxRomsDir),
  ]);
  await saveConfig();
}

async function standalonePaths(folder: string): Promise<VpxPaths> {
  const [vpxBaseDir, vpxTablesDir, vpxVpmDir, vpxRomsDir] = await Promise.all([
    join(folder, 'VPinballX64.exe'),
    join(folder, 'Tables'),
    join(folder, 'VPinMAME', 'Setup64.exe'),
    join(folder, 'VPinMAME', 'roms'),
  ]);
  return { vpxBaseDir, vpxTablesDir, vpxVpmDir, vpxRomsDir };
}

// After a framework install into folder: its programs, marked as our own installation.
export async function saveStandalonePaths(folder: string): Promise<VpxPaths> {
  const paths = await standalonePaths(folder);
  await setConfig('vpx_is_standalone', true);
  await saveVpxPaths(paths);
  return paths;
}
