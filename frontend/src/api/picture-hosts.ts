// Where outside pictures may be fetched from: the web API's origin, whose media host keeps the
// art, the screenshots and the players' avatars. A picture from anywhere else would tell its host
// the address and the hours of every player who sees it, so it is not shown at all.
import { apiBaseUrl } from './headers';
import { isCheckedInlinePicture, isInlineAddress, isPictureFrom } from './picture-address';

export function pictureOrigins(): string[] {
  try {
    return [new URL(apiBaseUrl()).origin];
  } catch {
    return [];
  }
}

export function isServicePicture(
  address: string | null | undefined,
  origins: readonly string[] = pictureOrigins(),
): boolean {
  return isPictureFrom(address, origins);
}

// The local addresses of the copies the media cache made of service pictures.
const ownCopies = new Set<string>();

export function rememberOwnCopy(address: string): void {
  ownCopies.add(address);
}

export function isOwnCopy(address: string | null | undefined): boolean {
  return address !== null && address !== undefined && ownCopies.has(address);
}

export function forgetOwnCopiesForTests(): void {
  ownCopies.clear();
}

// The address an image may show at once, or null: a checked inline picture, or the media
// cache's own copy of a service picture. A service picture itself is shown only through the
// media cache, which checks its bytes first.
export function servicePicture(address: string | null | undefined): string | null {
  if (isOwnCopy(address)) return address ?? null;
  const trimmed = address?.trim() ?? '';
  return isInlineAddress(trimmed) && isCheckedInlinePicture(trimmed) ? trimmed : null;
}
