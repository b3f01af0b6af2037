// Addresses that come from outside (the catalogue, news, messages) open in the system browser
// only when they are plain web addresses; anything else gets the page's error notice in its
// language, and an opener that fails shows the address to copy, as every link does.
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { openOrShowAddress } from './unopened-address';

// The address parser drops blanks and controls around an address and inside it, and browsers
// hide format, invisible and direction marks or draw them as a blank; the opener takes the text
// as it is and refuses them all, so the page refuses them first. A "\" is read as "/" by the
// browser but allowed nowhere by RFC 3986, so the two would not agree on the host.
const unopenableCharacters =
  /[\p{Cc}\p{Cf}\p{White_Space}\p{Default_Ignorable_Code_Point}\u2800\\]/u;

// The address as the browser will read it, when it is a web address that names no
// "user:password@", which reads as another host's address.
function browserReading(address: string): URL | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  const web = url.protocol === 'http:' || url.protocol === 'https:';
  return web && url.username === '' && url.password === '' ? url : null;
}

function isOpenableOutsideAddress(url: string): boolean {
  return !unopenableCharacters.test(url) && browserReading(url) !== null;
}

export async function openOutsideAddress(url: string): Promise<void> {
  if (!isOpenableOutsideAddress(url)) {
    await notifyError(t('errors.webAddressOnly'));
    return;
  }
  await openOrShowAddress(url);
}
