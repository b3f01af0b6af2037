// The question before edits are thrown away; true when the user chose to discard them.
import { t } from '../i18n';
import { confirmDialog } from '../i18n/notices';

export function confirmDiscard(): Promise<boolean> {
  return confirmDialog(t('settings.framework.unsavedChanges.description'), {
    title: t('settings.framework.unsavedChanges.title'),
    okLabel: t('settings.framework.unsavedChanges.discard'),
    cancelLabel: t('settings.framework.unsavedChanges.keepEditing'),
    kind: 'warning',
  });
}
