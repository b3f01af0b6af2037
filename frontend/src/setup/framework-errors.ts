// The wizard's text for a failed framework install, by the step it failed at.
import { t } from '../i18n';
import { errorToText } from '../lib/error-utils';
import { FrameworkInstallError } from '../boot';

export function frameworkInstallErrorText(error: unknown): string {
  if (!(error instanceof FrameworkInstallError)) {
    return t('errors.setup.frameworkInstall', { error: errorToText(error) });
  }
  const reason = errorToText(error.reason);
  switch (error.step) {
    case 'downloading':
      return t('errors.setup.frameworkDownload', { error: reason });
    case 'signature':
      return t('errors.setup.frameworkSignature');
    case 'installing':
      return t('errors.setup.frameworkInstall', { error: reason });
    case 'writingVersion':
      return t('errors.setup.frameworkVersionWrite', { error: reason });
  }
}
