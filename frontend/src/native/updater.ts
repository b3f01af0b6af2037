import { Channel, invoke } from './bridge';

type UpdaterEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

interface WireUpdate {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  staged?: boolean;
  appliesOnRestart?: boolean;
}

export interface Update {
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  // The staged file already holds this release.
  staged: boolean;
  // Whether a restart after the install runs the new version; false where installing only
  // stages the file.
  appliesOnRestart: boolean;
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
    staged: found.staged === true,
    appliesOnRestart: found.appliesOnRestart !== false,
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
