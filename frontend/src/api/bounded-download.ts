// Every download the page starts goes through here, with the bound of its kind: the largest
// real file of that kind, with room. The shell stops a transfer that grows past it, whether
// the server announced that length or keeps sending, and leaves no part file behind.
import { download, type DownloadProgress } from '../native/http';
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';

const mebibyte = 1024 * 1024;

export const downloadBounds = {
  table: 3072 * mebibyte,
  framework: 1024 * mebibyte,
  colorDmd: 1024 * mebibyte,
  nvram: 4 * mebibyte,
  picture: 16 * mebibyte,
} as const;

export type DownloadKind = keyof typeof downloadBounds;

// How the shell words a body that went past its bound.
const pastTheBound = /the answer is larger than \d+ bytes/;

function isPastTheBound(error: unknown): boolean {
  return pastTheBound.test(errorToText(error));
}

export async function downloadWithin(
  kind: DownloadKind,
  url: string,
  path: string,
  onProgress?: (progress: DownloadProgress) => void,
): Promise<void> {
  const maxBytes = downloadBounds[kind];
  try {
    await download(url, path, onProgress, undefined, maxBytes);
  } catch (error) {
    if (!isPastTheBound(error)) throw error;
    const megabytes = String(Math.round(maxBytes / mebibyte));
    throw new Error(t('errors.download.tooLarge', { megabytes }));
  }
}
