import { Channel, invoke } from './bridge';

export type UpdaterEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface WireUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

export interface Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  downloadAndInstall(onEvent?: (event: UpdaterEvent) => void): Promise<void>;
}

export async function check(options: { timeout?: number } = {}): Promise<Update | null> {
  const found = await invoke<WireUpdate | null>('plugin:updater|check', {
    timeout: options.timeout ?? null,
    headers: null,
  });
  if (found === null) return null;
  return {
    version: found.version,
    currentVersion: found.currentVersion,
    date: found.date,
    body: found.body,
    async downloadAndInstall(onEvent) {
      const channel = new Channel<UpdaterEvent>((event) => onEvent?.(event));
      try {
        await invoke<null>('plugin:updater|download_and_install', {
          rid: found.rid,
          onEvent: channel,
        });
      } finally {
        channel.close();
      }
    },
  };
}
