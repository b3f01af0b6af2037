// Addresses that come from outside (the catalogue, news, messages) open in the system browser
// only when they are plain web addresses; anything else gets the page's error notice in its
// language, and an opener that fails shows the address to copy, as every link does.
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { isWebLink } from './markdown';
import { openOrShowAddress } from './unopened-address';

// The address parser drops blanks and controls around an address and inside it, and browsers
// hide invisible and direction marks; the opener takes the text as it is and refuses them all,
// so the page refuses them first. Blanks of every kind (U+0085, U+2028 among them) count.
const unopenableCharacters =
  /[\s\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u206f\ufeff]/u;

// "user:password@host" reads as another host's address.
function namesCredentials(url: string): boolean {
  const authority = /^[a-z][a-z0-9+.-]*:\/\/([^/?#\\]*)/iu.exec(url)?.[1] ?? '';
  return authority.includes('@');
}

function isOpenableOutsideAddress(url: string): boolean {
  return isWebLink(url) && !unopenableCharacters.test(url) && !namesCredentials(url);
}

export async function openOutsideAddress(url: string): Promise<void> {
  if (!isOpenableOutsideAddress(url)) {
    await notifyError(t('errors.webAddressOnly'));
    return;
  }
  await openOrShowAddress(url);
}
