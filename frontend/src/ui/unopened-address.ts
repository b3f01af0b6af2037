// Addresses the player must finish something at (registration, help, the maker's site) go to
// the desktop opener; when it cannot start, the address is kept here for the player to open
// by hand. Folders the file manager could not show are kept the same way.
import { ref } from 'vue';
import { openUrl } from '../native/opener';

// The address (or folder) the page-wide dialog shows, or null.
export const unopenedAddress = ref<string | null>(null);
// Why it is shown: the opener failed, the opener was asked and may yet fail, or a folder the
// file manager could not show.
export type UnopenedKind = 'failed' | 'opening' | 'folder';
export const unopenedKind = ref<UnopenedKind>('failed');

// Opens the address in the player's browser; false (with a log line) when that failed.
export async function openAddress(url: string): Promise<boolean> {
  try {
    await openUrl(url);
    return true;
  } catch (error) {
    console.warn('[opener] cannot open the address', url, error);
    return false;
  }
}

function show(text: string, kind: UnopenedKind): void {
  unopenedAddress.value = text;
  unopenedKind.value = kind;
}

// Opens the address, or shows it in the page-wide dialog when the browser cannot be started.
export async function openOrShowAddress(url: string): Promise<void> {
  if (!(await openAddress(url))) show(url, 'failed');
}

// Shows the address from the moment the opener is asked: an opener can fail long after it
// counted as started, and the player must never be left without the address.
export async function openShowingAddress(url: string): Promise<void> {
  show(url, 'opening');
  const opened = await openAddress(url);
  if (!opened && unopenedAddress.value === url) unopenedKind.value = 'failed';
}

// A folder the file manager could not be started on, for the player to open by hand.
export function showUnopenedFolder(path: string): void {
  show(path, 'folder');
}

export function dismissUnopenedAddress(): void {
  unopenedAddress.value = null;
}
