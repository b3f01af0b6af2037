// The native file choosers with their buttons in the page's language, not the process's.
import { open, save, type OpenOptions, type SaveOptions } from '../native/dialog';
import { t } from './index';

export function chooseToOpen(options: OpenOptions = {}): Promise<string | null> {
  return open({
    acceptLabel: t(options.directory === true ? 'common.select' : 'common.open'),
    cancelLabel: t('common.cancel'),
    ...options,
  });
}

export function chooseToSave(options: SaveOptions = {}): Promise<string | null> {
  return save({ acceptLabel: t('common.save'), cancelLabel: t('common.cancel'), ...options });
}
