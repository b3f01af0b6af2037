// Keeps a standalone framework at the service's latest version, and its component DLLs at
// the versions the service names.
import { api } from '../api/client';
import { nativeCommands } from '../native/commands';
import { dirname } from '../native/path';
import { getConfig, setConfig } from '../app-state/app-config';
import { apiData } from '../api/api-data';
import { installFramework, type FrameworkInstallStep } from './framework-install';

export interface LatestFramework {
  version: number;
  vpinmameVersion: string | null;
  zentoloVersion: string | null;
}

type Component = 'vpinmameVersion' | 'zentoloVersion';

// The DLL files, relative to the framework folder, that carry each component's version.
const frameworkDllFiles: Record<Component, readonly string[]> = {
  vpinmameVersion: ['VPinMAME/VPinMAME.dll', 'VPinMAME/VPinMAME64.dll'],
  zentoloVersion: ['Zentolo/Zentolo.dll', 'Zentolo/Zentolo64.dll'],
};

interface DllMismatch {
  file: string;
  expected: string;
  installed: string | null;
}

type FrameworkUpdateReason =
  | { kind: 'version'; installed: number | null; latest: number }
  | { kind: 'dll'; mismatches: DllMismatch[] };

export type FrameworkUpdateResult =
  | { status: 'skipped' }
  | { status: 'upToDate' }
  | { status: 'updated'; reason: FrameworkUpdateReason; version: string };

export type FrameworkUpdateStep = 'checking' | FrameworkInstallStep;

// The files to read: those of the components whose expected version is known.
function expectedDllVersions(latest: LatestFramework): Map<string, string> {
  const expected = new Map<string, string>();
  for (const component of ['vpinmameVersion', 'zentoloVersion'] as const) {
    const version = latest[component];
    if (version === null) continue;
    for (const file of frameworkDllFiles[component]) expected.set(file, version);
  }
  return expected;
}

function dllMismatches(
  expected: Map<string, string>,
  installed: Map<string, string | null>,
): DllMismatch[] {
  const mismatches: DllMismatch[] = [];
  for (const [file, version] of expected) {
    const found = installed.get(file) ?? null;
    if (found === null || found.trim() !== version.trim()) {
      mismatches.push({ file, expected: version, installed: found });
    }
  }
  return mismatches;
}

// Why the framework needs installing, or null when it is up to date.
export function decideFrameworkUpdate(
  installed: number | null,
  latest: LatestFramework,
  installedDlls: Map<string, string | null>,
): FrameworkUpdateReason | null {
  if (installed === null || installed < latest.version) {
    return { kind: 'version', installed, latest: latest.version };
  }
  const mismatches = dllMismatches(expectedDllVersions(latest), installedDlls);
  return mismatches.length > 0 ? { kind: 'dll', mismatches } : null;
}

function optionalText(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

async function fetchLatest(): Promise<LatestFramework> {
  const data = apiData<Record<string, unknown>>(await api.call('v1.frameworks.latest'));
  const version = Number(data['version']);
  if (data['version'] === undefined || data['version'] === null || !Number.isFinite(version)) {
    throw new Error('the service gave no framework version');
  }
  return {
    version,
    vpinmameVersion: optionalText(data['vpinmameVersion']),
    zentoloVersion: optionalText(data['zentoloVersion']),
  };
}

async function readDllVersions(
  folder: string,
  files: string[],
): Promise<Map<string, string | null>> {
  if (files.length === 0) return new Map();
  const versions = await nativeCommands.getFrameworkDllVersions(folder, files);
  return new Map(files.map((file, index) => [file, versions[index] ?? null]));
}

async function readInstalledVersion(folder: string): Promise<number | null> {
  const version: unknown = await nativeCommands.readTavrixVersion(folder);
  if (version === null || version === undefined) return null;
  const number = Number(version);
  return Number.isFinite(number) ? number : null;
}

export async function checkFrameworkUpdate(
  onStep: (step: FrameworkUpdateStep) => void = () => undefined,
): Promise<FrameworkUpdateResult> {
  // app.json is a file the user may edit: its values are read as found.
  const [standalone, baseDir]: unknown[] = await Promise.all([
    getConfig('vpx_is_standalone'),
    getConfig('vpx_base_dir'),
  ]);
  if (standalone !== true || typeof baseDir !== 'string' || baseDir === '') {
    return { status: 'skipped' };
  }
  onStep('checking');
  let latest: LatestFramework;
  try {
    latest = await fetchLatest();
  } catch (error) {
    console.warn('[framework] latest framework unavailable, check skipped', error);
    return { status: 'skipped' };
  }
  const folder = await dirname(baseDir);
  const files = Array.from(expectedDllVersions(latest).keys());
  const [installed, dlls] = await Promise.all([
    readInstalledVersion(folder),
    readDllVersions(folder, files),
  ]);
  const reason = decideFrameworkUpdate(installed, latest, dlls);
  if (reason === null) return { status: 'upToDate' };
  if (reason.kind === 'dll') {
    const retried: unknown = await getConfig('framework_dll_reinstall_version');
    if (retried !== null && Number(retried) === latest.version) {
      console.warn('[framework] DLLs still mismatched after a reinstall, not retrying');
      return { status: 'upToDate' };
    }
  }
  console.info('[framework] update needed', reason);
  const { version } = await installFramework(folder, {
    force: reason.kind === 'dll',
    onStep,
  });
  const remaining = dllMismatches(
    expectedDllVersions(latest),
    await readDllVersions(folder, files),
  );
  if (remaining.length > 0) console.warn('[framework] DLLs mismatched after install', remaining);
  await setConfig('framework_dll_reinstall_version', remaining.length > 0 ? latest.version : null);
  return { status: 'updated', reason, version };
}
