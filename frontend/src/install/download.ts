// A download to a file with its progress as whole percentages, each reported once.
import type { DownloadProgress } from '../native/http';
import { remove as shellRemove } from '../native/fs';
import { downloadWithin, type DownloadKind } from '../api/bounded-download';

interface DownloadDeps {
  download: (
    kind: DownloadKind,
    url: string,
    path: string,
    onProgress: (progress: DownloadProgress) => void,
  ) => Promise<void>;
  remove: (path: string) => Promise<void>;
}

const shellDownloadDeps: DownloadDeps = {
  download: downloadWithin,
  remove: (path) => shellRemove(path),
};

export function percentOf(progress: DownloadProgress): number | null {
  if (!(progress.total > 0)) return null;
  return Math.min(100, Math.floor((progress.received / progress.total) * 100));
}

// The target is removed when the download fails.
export async function downloadFile(
  kind: DownloadKind,
  url: string,
  path: string,
  onPercent: ((percent: number) => void) | null = null,
  deps: DownloadDeps = shellDownloadDeps,
): Promise<string> {
  let last: number | null = null;
  const report = (percent: number) => {
    if (percent === last) return;
    last = percent;
    onPercent?.(percent);
  };
  try {
    await deps.download(kind, url, path, (progress) => {
      const percent = percentOf(progress);
      if (percent !== null) report(percent);
    });
  } catch (error) {
    await deps.remove(path).catch(() => undefined);
    throw error;
  }
  report(100);
  return path;
}
