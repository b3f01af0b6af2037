// Addresses that come from outside (the catalogue, news, messages) open in the system browser
// only when they are web addresses; a refusal or a failed start shows the error notice in the
// page's language (the opener's own text goes to the log).
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import { openUrl } from '../native/opener';
import { isWebLink } from './markdown';

// The address parser drops blanks and control characters around an address and inside it; the
// opener takes the text as it is and refuses them.
const unopenableCharacters = /^\s|\s$|[\u0000-\u001f\u007f]/;

export async function openOutsideAddress(url: string): Promise<void> {
  if (!isWebLink(url) || unopenableCharacters.test(url)) {
    await notifyError(t('errors.webAddressOnly'));
    return;
  }
  try {
    await openUrl(url);
  } catch (error) {
    console.warn('[opener] cannot open the address', url, errorToText(error));
    await notifyError(t('errors.addressNotOpened'));
  }
}
