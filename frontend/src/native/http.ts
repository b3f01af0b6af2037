import { Channel } from './bridge';
import { invoke } from './bridge';

export interface DownloadProgress {
  received: number;
  // 0 when the server gave no length.
  total: number;
}

interface WireProgress {
  progress: number;
  progressTotal: number;
}

// Downloads url into path (through "<path>.part"); headers go only to the url's origin. A body
// longer than maxBytes is refused ("the answer is larger than <maxBytes> bytes").
export async function download(
  url: string,
  path: string,
  onProgress?: (progress: DownloadProgress) => void,
  headers?: Record<string, string>,
  maxBytes?: number,
): Promise<void> {
  const channel = new Channel<WireProgress>((message) => {
    onProgress?.({ received: message.progress, total: message.progressTotal });
  });
  try {
    await invoke<null>('plugin:upload|download', {
      url,
      path,
      headers: headers ?? null,
      onProgress: channel,
      maxBytes: maxBytes ?? null,
    });
  } finally {
    channel.close();
  }
}
