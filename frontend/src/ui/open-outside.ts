// Addresses that come from outside (the catalogue, news, messages) open in the system browser
// only when they are web addresses; a refusal or a failed start shows the error notice.
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import { openUrl } from '../native/opener';
import { isWebLink } from './markdown';

export async function openOutsideAddress(url: string): Promise<void> {
  if (!isWebLink(url)) {
    await notifyError(t('errors.webAddressOnly'));
    return;
  }
  try {
    await openUrl(url);
  } catch (error) {
    await notifyError(errorToText(error));
  }
}
