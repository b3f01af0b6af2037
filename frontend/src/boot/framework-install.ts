// Downloads the maker's framework package, checks it and installs it into a folder; the
// boot, the set-up wizard and the settings share this routine.
import { api } from '../api/client';
import { errorToText } from '../lib/error-utils';
import { nativeCommands } from '../native/commands';
import { downloadWithin } from '../api/bounded-download';
import { join, tempDir } from '../native/path';
import { apiData } from '../api/api-data';

const frameworkPackageName = 'tavrix.tvpak';

// What onStep reports, in order.
export type FrameworkInstallStep =
  'downloading' | 'verifyingSignature' | 'installing' | 'writingVersion';
// Where an install can fail.
type FrameworkErrorStep = 'downloading' | 'signature' | 'installing' | 'writingVersion';

export class FrameworkInstallError extends Error {
  constructor(
    readonly step: FrameworkErrorStep,
    readonly reason: unknown,
  ) {
    super(`framework install failed at ${step}: ${errorToText(reason)}`);
    this.name = 'FrameworkInstallError';
  }
}

interface FrameworkInstallOptions {
  force?: boolean;
  onStep?: (step: FrameworkInstallStep) => void;
  onProgress?: (percent: number) => void;
}

interface FrameworkDownload {
  url: string;
  signature: string;
  version: number | string;
}

const loopbackHosts = new Set(['127.0.0.1', '[::1]', 'localhost']);

function isLoopbackHttp(url: URL): boolean {
  return url.protocol === 'http:' && loopbackHosts.has(url.hostname);
}

// The package is run as an installer: it comes over https only. A test build, whose own
// service address is plain http on loopback, may also fetch it from loopback.
export function isAllowedFrameworkUrl(
  url: string,
  serviceHost: string = __BUILD_SETTINGS__.webApiHost,
): boolean {
  let parsed: URL;
  let service: URL;
  try {
    parsed = new URL(url);
    service = new URL(serviceHost);
  } catch {
    return false;
  }
  if (parsed.protocol === 'https:') return true;
  return isLoopbackHttp(parsed) && isLoopbackHttp(service);
}

async function step<T>(at: FrameworkErrorStep, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (error instanceof FrameworkInstallError) throw error;
    throw new FrameworkInstallError(at, error);
  }
}

async function fetchDownload(): Promise<FrameworkDownload> {
  const data = apiData<FrameworkDownload>(await api.call('v1.frameworks.download'));
  const { url, signature, version } = data;
  if (typeof url !== 'string' || typeof signature !== 'string') {
    throw new Error('the service gave no framework download');
  }
  if (typeof version !== 'number' && typeof version !== 'string') {
    throw new Error('the service gave no framework version');
  }
  if (!isAllowedFrameworkUrl(url)) throw new Error(`refused framework URL (https only): ${url}`);
  return { url, signature, version };
}

export async function installFramework(
  folder: string,
  options: FrameworkInstallOptions = {},
): Promise<{ version: string }> {
  const target = await step('downloading', async () => join(await tempDir(), frameworkPackageName));

  options.onStep?.('downloading');
  const offer = await step('downloading', async () => {
    const found = await fetchDownload();
    await downloadWithin('framework', found.url, target, ({ received, total }) => {
      if (total > 0) options.onProgress?.((received / total) * 100);
    });
    return found;
  });

  options.onStep?.('verifyingSignature');
  const md5 = await step('signature', () => nativeCommands.getFileMd5(target));
  if (md5 !== offer.signature) throw new FrameworkInstallError('signature', 'MD5 mismatch');

  options.onStep?.('installing');
  await step('installing', async () => {
    if (options.force === true) await nativeCommands.writeTavrixVersion(folder, '0');
    await nativeCommands.installTavrix(target, folder);
  });

  const version = String(offer.version);
  options.onStep?.('writingVersion');
  await step('writingVersion', () => nativeCommands.writeTavrixVersion(folder, version));
  return { version };
}
