import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeService, md5, type FakeService } from '../../../e2e/fake-web-api.mjs';
import { setApiBaseUrl } from '../api/headers';
import type { InvokeArgs } from '../native/bridge';
import { resetAppConfigForTests } from '../app-state/app-config';
import { createFakeStoreShim, type FakeStoreShim } from '../test/fake-store-shim';
import {
  FrameworkInstallError,
  installFramework,
  isAllowedFrameworkUrl,
} from './framework-install';
import {
  checkFrameworkUpdate,
  decideFrameworkUpdate,
  type LatestFramework,
} from './framework-update';

const packageBytes = new TextEncoder().encode('PK framework package');

// The native side as the framework code meets it: one in-memory framework folder.
interface NativeState {
  version: number | null;
  dlls: Record<string, string | null>;
  // DLL versions the install leaves behind.
  installedDlls?: Record<string, string | null>;
  md5?: string;
  failures: Partial<Record<string, string>>;
  log: string[];
}

function nativeHandler(native: NativeState) {
  return (cmd: string, args: InvokeArgs | undefined): Promise<unknown> => {
    const a = args ?? {};
    const fail = native.failures[cmd];
    if (fail !== undefined) return Promise.reject(fail);
    switch (cmd) {
      case 'plugin:path|resolve_directory':
        return Promise.resolve('/tmp/tavrix-user');
      case 'plugin:path|join':
        return Promise.resolve((a['paths'] as string[]).join('/'));
      case 'plugin:path|dirname':
        return Promise.resolve(String(a['path']).replace(/\/[^/]*$/, ''));
      case 'plugin:upload|download':
        native.log.push(`download ${String(a['url'])} -> ${String(a['path'])}`);
        return Promise.resolve(null);
      case 'get_file_md5':
        native.log.push(`md5 ${String(a['path'])}`);
        return Promise.resolve(native.md5 ?? md5(packageBytes));
      case 'write_tavrix_version':
        native.log.push(`write_tavrix_version ${String(a['path'])} ${String(a['version'])}`);
        native.version = Number(a['version']);
        return Promise.resolve(null);
      case 'install_tavrix':
        native.log.push(`install_tavrix ${String(a['path'])} ${String(a['frameworkPath'])}`);
        if (native.installedDlls) native.dlls = { ...native.installedDlls };
        return Promise.resolve(null);
      case 'read_tavrix_version':
        return Promise.resolve(native.version);
      case 'get_framework_dll_versions':
        return Promise.resolve((a['files'] as string[]).map((file) => native.dlls[file] ?? null));
      default:
        return Promise.reject(`unhandled ${cmd}`);
    }
  };
}

let service: FakeService;
let shim: FakeStoreShim;
let native: NativeState;

function install(stored: Record<string, unknown>, state: Partial<NativeState> = {}) {
  native = { version: 3, dlls: {}, failures: {}, log: [], ...state };
  shim = createFakeStoreShim(stored, nativeHandler(native));
  vi.stubGlobal('__TAVRIX__', shim);
}

const standalone = {
  vpx_is_standalone: true,
  vpx_base_dir: '/games/TavrixFramework/VPinballX64.exe',
};

beforeEach(async () => {
  resetAppConfigForTests();
  service = await startFakeService({
    framework: { version: 4, vpinmameVersion: '3.6.0', zentoloVersion: null, bytes: packageBytes },
  });
  setApiBaseUrl(service.url);
  for (const level of ['info', 'warn', 'error'] as const)
    vi.spyOn(console, level).mockImplementation(() => undefined);
});

afterEach(async () => {
  await service.close();
});

describe('framework update decision', () => {
  const latest: LatestFramework = { version: 4, vpinmameVersion: '3.6.0', zentoloVersion: '1.2' };
  const allGood = new Map<string, string | null>([
    ['VPinMAME/VPinMAME.dll', '3.6.0'],
    ['VPinMAME/VPinMAME64.dll', ' 3.6.0 '],
    ['Zentolo/Zentolo.dll', '1.2'],
    ['Zentolo/Zentolo64.dll', '1.2'],
  ]);
  const cases: {
    name: string;
    installed: number | null;
    latest?: LatestFramework;
    dlls?: Map<string, string | null>;
    reason: unknown;
  }[] = [
    {
      name: 'no version.txt',
      installed: null,
      reason: { kind: 'version', installed: null, latest: 4 },
    },
    {
      name: 'an older version',
      installed: 3,
      reason: { kind: 'version', installed: 3, latest: 4 },
    },
    { name: 'the latest with matching DLLs', installed: 4, dlls: allGood, reason: null },
    { name: 'a newer version than the service', installed: 5, dlls: allGood, reason: null },
    {
      name: 'a DLL of another version',
      installed: 4,
      dlls: new Map([...allGood, ['VPinMAME/VPinMAME64.dll', '3.5.0']]),
      reason: {
        kind: 'dll',
        mismatches: [{ file: 'VPinMAME/VPinMAME64.dll', expected: '3.6.0', installed: '3.5.0' }],
      },
    },
    {
      name: 'a missing DLL',
      installed: 4,
      dlls: new Map([...allGood, ['Zentolo/Zentolo.dll', null]]),
      reason: {
        kind: 'dll',
        mismatches: [{ file: 'Zentolo/Zentolo.dll', expected: '1.2', installed: null }],
      },
    },
    {
      name: 'components the service does not name',
      installed: 4,
      latest: { version: 4, vpinmameVersion: null, zentoloVersion: null },
      dlls: new Map(),
      reason: null,
    },
  ];
  for (const c of cases) {
    it(`decides for ${c.name}`, () => {
      expect(
        decideFrameworkUpdate(
          c.installed,
          c.latest ?? latest,
          c.dlls ?? new Map<string, string | null>(),
        ),
      ).toEqual(c.reason);
    });
  }
});

describe('framework update check', () => {
  it('skips a VPX installation of the user’s own', async () => {
    install({ vpx_is_standalone: false, vpx_base_dir: '/x/VPinballX64.exe' });
    expect(await checkFrameworkUpdate()).toEqual({ status: 'skipped' });
    expect(service.requests).toHaveLength(0);
  });

  it('skips when the service has no latest version', async () => {
    install(standalone);
    service.setFramework(null);
    expect(await checkFrameworkUpdate()).toEqual({ status: 'skipped' });
    expect(console.warn).toHaveBeenCalledWith(
      '[framework] latest framework unavailable, check skipped',
      expect.anything(),
    );
  });

  it('installs a framework without version.txt, then writes the new version', async () => {
    install(standalone, {
      version: null,
      installedDlls: { 'VPinMAME/VPinMAME.dll': '3.6.0', 'VPinMAME/VPinMAME64.dll': '3.6.0' },
    });
    const steps: string[] = [];
    const result = await checkFrameworkUpdate((step) => steps.push(step));
    expect(result).toEqual({
      status: 'updated',
      reason: { kind: 'version', installed: null, latest: 4 },
      version: '4',
    });
    expect(steps).toEqual([
      'checking',
      'downloading',
      'verifyingSignature',
      'installing',
      'writingVersion',
    ]);
    expect(native.log).toEqual([
      `download ${service.url}/files/framework.tvpak -> /tmp/tavrix-user/tavrix.tvpak`,
      'md5 /tmp/tavrix-user/tavrix.tvpak',
      'install_tavrix /tmp/tavrix-user/tavrix.tvpak /games/TavrixFramework',
      'write_tavrix_version /games/TavrixFramework 4',
    ]);
    expect(shim.entries['framework_dll_reinstall_version']).toBeNull();
  });

  it('reinstalls once, version "0" first, when a DLL differs; not again for the same version', async () => {
    const stale = { 'VPinMAME/VPinMAME.dll': '3.6.0', 'VPinMAME/VPinMAME64.dll': '3.5.0' };
    install(standalone, { version: 4, dlls: stale, installedDlls: stale });
    const first = await checkFrameworkUpdate();
    expect(first).toMatchObject({ status: 'updated', reason: { kind: 'dll' } });
    expect(
      native.log.filter((line) => !line.startsWith('download') && !line.startsWith('md5')),
    ).toEqual([
      'write_tavrix_version /games/TavrixFramework 0',
      'install_tavrix /tmp/tavrix-user/tavrix.tvpak /games/TavrixFramework',
      'write_tavrix_version /games/TavrixFramework 4',
    ]);
    expect(console.warn).toHaveBeenCalledWith(
      '[framework] DLLs mismatched after install',
      expect.anything(),
    );
    expect(shim.entries['framework_dll_reinstall_version']).toBe(4);

    native.log.length = 0;
    expect(await checkFrameworkUpdate()).toEqual({ status: 'upToDate' });
    expect(native.log).toEqual([]);
  });

  it('clears the reinstall mark once the DLLs match', async () => {
    install(
      { ...standalone, framework_dll_reinstall_version: 3 },
      {
        version: 4,
        dlls: { 'VPinMAME/VPinMAME.dll': '3.0' },
        installedDlls: { 'VPinMAME/VPinMAME.dll': '3.6.0', 'VPinMAME/VPinMAME64.dll': '3.6.0' },
      },
    );
    expect(await checkFrameworkUpdate()).toMatchObject({ status: 'updated' });
    expect(shim.entries['framework_dll_reinstall_version']).toBeNull();
  });
});

describe('framework install', () => {
  const failures: {
    name: string;
    state?: Partial<NativeState>;
    framework?: 'none' | 'plain-http-elsewhere';
    step: string;
    reason: string | RegExp;
    notCalled: string[];
  }[] = [
    {
      name: 'the service gives no download',
      framework: 'none',
      step: 'downloading',
      reason: /^Request failed with status code 404/,
      notCalled: ['get_file_md5', 'install_tavrix'],
    },
    {
      name: 'the download fails',
      state: { failures: { 'plugin:upload|download': 'download failed: HTTP status 404' } },
      step: 'downloading',
      reason: 'download failed: HTTP status 404',
      notCalled: ['get_file_md5', 'install_tavrix'],
    },
    {
      name: 'the package MD5 differs from the signature',
      state: { md5: '0'.repeat(32), failures: {} },
      step: 'signature',
      reason: 'MD5 mismatch',
      notCalled: ['install_tavrix', 'write_tavrix_version'],
    },
    {
      name: 'the installer fails',
      state: { failures: { install_tavrix: 'Framework installer failed (code 3)' } },
      step: 'installing',
      reason: 'Framework installer failed (code 3)',
      notCalled: ['write_tavrix_version'],
    },
    {
      name: 'the version cannot be written',
      state: { failures: { write_tavrix_version: 'disk full' } },
      step: 'writingVersion',
      reason: 'disk full',
      notCalled: [],
    },
  ];
  for (const c of failures) {
    it(`fails at ${c.step} when ${c.name}`, async () => {
      install({}, c.state);
      if (c.framework === 'none') service.setFramework(null);
      const error = await installFramework('/games/F').catch((e: unknown) => e);
      expect(error).toBeInstanceOf(FrameworkInstallError);
      const failure = error as FrameworkInstallError;
      expect(failure.step).toBe(c.step);
      const prefix = `framework install failed at ${c.step}: `;
      expect(failure.message.startsWith(prefix)).toBe(true);
      const reason = failure.message.slice(prefix.length);
      if (typeof c.reason === 'string') expect(reason).toBe(c.reason);
      else expect(reason).toMatch(c.reason);
      const called = shim.calls.map((call) => call.cmd);
      for (const cmd of c.notCalled) expect(called).not.toContain(cmd);
    });
  }

  it('reports the download progress in percent', async () => {
    install({});
    const percents: number[] = [];
    // The download plug-in streams its progress through the channel it was given.
    const channels: { onmessage: (message: unknown) => void }[] = [];
    const ShimChannel = shim.Channel;
    shim.Channel = class extends ShimChannel {
      constructor(onmessage: (value: unknown) => void) {
        super(onmessage);
        channels.push({ onmessage });
      }
    };
    const original = shim.invoke.bind(shim);
    shim.invoke = (cmd, args) => {
      if (cmd === 'plugin:upload|download') {
        for (const message of [
          { progress: 50, progressTotal: 200 },
          { progress: 200, progressTotal: 200 },
        ])
          channels.at(-1)?.onmessage(message);
      }
      return original(cmd, args);
    };
    await installFramework('/games/F', { onProgress: (p) => percents.push(p) });
    expect(percents).toEqual([25, 100]);
  });
});

describe('framework download address', () => {
  const cases: [string, string, boolean][] = [
    ['https://cdn.example.org/f.tvpak', 'https://api.example.org', true],
    ['http://cdn.example.org/f.tvpak', 'https://api.example.org', false],
    ['http://127.0.0.1:9/f.tvpak', 'https://api.example.org', false],
    ['http://127.0.0.1:8123/f.tvpak', 'http://127.0.0.1:9', true],
    ['http://[::1]:8123/f.tvpak', 'http://127.0.0.1:9', true],
    ['http://cdn.example.org/f.tvpak', 'http://127.0.0.1:9', false],
    ['file:///etc/passwd', 'http://127.0.0.1:9', false],
    ['not a url', 'https://api.example.org', false],
  ];
  for (const [url, host, allowed] of cases) {
    it(`${allowed ? 'takes' : 'refuses'} ${url} for a service at ${host}`, () => {
      expect(isAllowedFrameworkUrl(url, host)).toBe(allowed);
    });
  }

  it('refuses a package offered over plain http from another host', async () => {
    install({});
    service.setFramework({
      version: 4,
      bytes: packageBytes,
      url: 'http://cdn.example.org/f.tvpak',
    });
    const error = await installFramework('/games/F').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(FrameworkInstallError);
    expect((error as FrameworkInstallError).message).toBe(
      'framework install failed at downloading: refused framework URL (https only): http://cdn.example.org/f.tvpak',
    );
    expect(shim.calls.map((call) => call.cmd)).not.toContain('plugin:upload|download');
  });
});
