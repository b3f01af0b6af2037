// The VPX installation check the boot runs before it trusts the stored paths.
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import type { VpxInstallationCheck } from '../native/types';
import { getConfig } from '../app-state/app-config';

export interface InstallationCheck {
  error: string | null;
  is_valid: boolean;
  vpinmameVersion: string | null;
}

export interface VpxPaths {
  vpxBaseDir: string | null;
  vpxTablesDir: string | null;
  vpxVpmDir: string | null;
  vpxRomsDir: string | null;
}

export async function readVpxPaths(): Promise<VpxPaths> {
  const [vpxBaseDir, vpxTablesDir, vpxVpmDir, vpxRomsDir] = await Promise.all([
    getConfig('vpx_base_dir'),
    getConfig('vpx_tables_dir'),
    getConfig('vpx_vpm_dir'),
    getConfig('vpx_roms_dir'),
  ]);
  return { vpxBaseDir, vpxTablesDir, vpxVpmDir, vpxRomsDir };
}

// The native test takes texts: an unset path goes as an empty one, which it never finds.
export function testVpxInstallation(paths: VpxPaths): Promise<VpxInstallationCheck> {
  return nativeCommands.testVpxInstallation(
    paths.vpxBaseDir ?? '',
    paths.vpxTablesDir ?? '',
    paths.vpxVpmDir ?? '',
    paths.vpxRomsDir ?? '',
  );
}

async function vpinmameVersion(vpxVpmDir: string | null): Promise<string | null> {
  if (vpxVpmDir === null || vpxVpmDir === '') return null;
  try {
    const version = await nativeCommands.getVpinmameVersion(vpxVpmDir);
    return version !== '' ? version : null;
  } catch {
    return null;
  }
}

export async function checkInstallation(): Promise<InstallationCheck> {
  const paths = await readVpxPaths();
  let answer: VpxInstallationCheck;
  try {
    answer = await testVpxInstallation(paths);
  } catch (error) {
    return { error: errorToText(error), is_valid: false, vpinmameVersion: null };
  }
  if (answer.error !== null && answer.error !== '') {
    return { error: answer.error, is_valid: false, vpinmameVersion: null };
  }
  return {
    error: null,
    is_valid: answer.is_valid,
    vpinmameVersion: await vpinmameVersion(paths.vpxVpmDir),
  };
}

// After every successful boot: VPX must not read the joysticks itself. Never fails.
export async function resetJoystickSettings(): Promise<void> {
  try {
    const standalone: unknown = await getConfig('vpx_is_standalone');
    if (standalone !== true) return;
    const result = await nativeCommands.ensureVpxPlayerJoystickDisabled();
    if (result.changed) console.info('[boot] VPX joystick settings reset to 0:', result.fixedKeys);
  } catch (error) {
    console.warn('[boot] VPX joystick check failed', errorToText(error));
  }
}
