// Where outside pictures may load from: the web API's origin, whose media host keeps the art,
// the screenshots and the players' avatars. A picture from anywhere else would tell its host
// the address and the hours of every player who sees it, so it is not shown at all.
import { apiBaseUrl } from './headers';

export function pictureOrigins(): string[] {
  try {
    return [new URL(apiBaseUrl()).origin];
  } catch {
    return [];
  }
}

// A picture written into its own address loads nothing from anywhere.
const inlinePicture = /^data:image\//i;

export function isServicePicture(
  address: string | null | undefined,
  origins: readonly string[] = pictureOrigins(),
): boolean {
  const trimmed = address?.trim() ?? '';
  if (trimmed === '') return false;
  if (inlinePicture.test(trimmed)) return true;
  try {
    const url = new URL(trimmed);
    return (url.protocol === 'https:' || url.protocol === 'http:') && origins.includes(url.origin);
  } catch {
    return false;
  }
}

// The address to show, or null when the picture may not load.
export function servicePicture(address: string | null | undefined): string | null {
  return isServicePicture(address) ? (address?.trim() ?? null) : null;
}
