import { listen, type Unlisten } from './bridge';
import { invoke } from './bridge';

const newUrlEvent = 'deep-link://new-url';

// The URLs the program was started with, or null.
export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>('plugin:deep-link|get_current');
}

// The command line of every later start of the program (its whole argument list).
export function onNewUrls(handler: (urls: string[]) => void): Promise<Unlisten> {
  return listen<unknown>(newUrlEvent, (message) => {
    const payload = message.payload;
    handler(
      Array.isArray(payload) ? payload.filter((u): u is string => typeof u === 'string') : [],
    );
  });
}
