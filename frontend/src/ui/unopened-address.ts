// Addresses the player must finish something at (registration, help, the maker's site) go to
// the desktop opener; when it cannot start, the address is kept here for the player to open
// by hand.
import { ref } from 'vue';
import { openUrl } from '../native/opener';

// The address the last failed opening left for the page-wide dialog, or null.
export const unopenedAddress = ref<string | null>(null);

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

// Opens the address, or shows it in the page-wide dialog when the browser cannot be started.
export async function openOrShowAddress(url: string): Promise<void> {
  if (!(await openAddress(url))) unopenedAddress.value = url;
}

export function dismissUnopenedAddress(): void {
  unopenedAddress.value = null;
}
