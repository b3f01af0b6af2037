// The native file choosers with their buttons in the page's language, not the process's.
import { open, save, type OpenOptions, type SaveOptions } from '../native/dialog';
import { currentLocaleCode, t } from './index';

export function chooseToOpen(options: OpenOptions = {}): Promise<string | null> {
  return open({
    acceptLabel: t(options.directory === true ? 'common.select' : 'common.open'),
    cancelLabel: t('common.cancel'),
    language: currentLocaleCode(),
    ...options,
  });
}

export function chooseToSave(options: SaveOptions = {}): Promise<string | null> {
  return save({
    acceptLabel: t('common.save'),
    cancelLabel: t('common.cancel'),
    language: currentLocaleCode(),
    ...options,
  });
}
