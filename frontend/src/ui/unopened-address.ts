// Addresses the player must finish something at (registration, help, the maker's site) and
// every outside link go to the desktop opener; when it cannot start, or fails later however
// late (the native opener-failed event), the address is kept here for the player to open by
// hand. Folders the file manager could not show are kept the same way. Nothing shows when the
// opener works.
import { ref } from 'vue';
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import type { Unlisten } from '../native/bridge';
import { onNativeEvent, type OpenerFailure } from '../native/events';
import { openUrl } from '../native/opener';

// The address (or folder) the page-wide dialog shows, or null.
export const unopenedAddress = ref<string | null>(null);
// Why it is shown: the opener failed on an address, or a folder the file manager could not show.
type UnopenedKind = 'failed' | 'folder';
export const unopenedKind = ref<UnopenedKind>('failed');
// The native side's text for a folder it could not show, or null.
export const unopenedDetail = ref<string | null>(null);

// The opener's answer to an address it will not open (not one of the allowed kinds).
const refusedPrefix = 'not allowed to open the URL ';

// Opens the address in the player's browser: 'opened' once the opener started, 'refused' when
// the opener will not take it, 'failed' (with a log line) when it could not start.
export async function openAddress(url: string): Promise<'opened' | 'refused' | 'failed'> {
  try {
    await openUrl(url);
    return 'opened';
  } catch (error) {
    const text = errorToText(error);
    console.warn('[opener] cannot open the address', url, text);
    return text.startsWith(refusedPrefix) ? 'refused' : 'failed';
  }
}

function show(text: string, kind: UnopenedKind, detail: string | null = null): void {
  unopenedAddress.value = text;
  unopenedKind.value = kind;
  unopenedDetail.value = detail;
}

// Opens the address, or shows it in the page-wide dialog when the browser cannot be started;
// an address the opener refuses gets the page's notice instead, with nothing to copy.
export async function openOrShowAddress(url: string): Promise<void> {
  const outcome = await openAddress(url);
  if (outcome === 'failed') show(url, 'failed');
  if (outcome === 'refused') await notifyError(t('errors.webAddressOnly'));
}

// A folder the file manager could not be started on, for the player to open by hand.
export function showUnopenedFolder(path: string, detail: string | null = null): void {
  show(path, 'folder', detail);
}

// An opener that failed after it started: its address or folder is shown like one that could
// not start.
function showOpenerFailure(failure: OpenerFailure): void {
  console.warn('[opener] the opener failed', failure.target, failure.error);
  if (failure.kind === 'folder') showUnopenedFolder(failure.target, failure.error);
  else show(failure.target, 'failed');
}

// Listens for the opener's late failures for as long as the page lives.
export function watchOpenerFailures(): Promise<Unlisten> {
  return onNativeEvent('opener-failed', showOpenerFailure);
}

export function dismissUnopenedAddress(): void {
  unopenedAddress.value = null;
}
