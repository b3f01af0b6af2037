// Removing an installed table: only the files no other installed table lists go.
import { ref } from 'vue';
import { t } from '../i18n';
import { notifyError, notifySuccess } from '../i18n/notices';
import { nativeCommands } from '../native/commands';
import { getConfig } from '../app-state/app-config';
import { useAppState } from '../app-state/app-state';
import { filesExclusiveToTable } from './local-files';

const uninstallTargetCode = ref<string | null>(null);
const uninstallingCode = ref<string | null>(null);

function failureText(error: unknown): string {
  if (typeof error === 'string' && error !== '') return error;
  if (error instanceof Error && error.message !== '') return error.message;
  return t('store.uninstallError');
}

export function useTableUninstall() {
  const appState = useAppState();

  function promptUninstall(code: string): void {
    if (uninstallingCode.value === null) uninstallTargetCode.value = code;
  }

  function onUninstallDialogOpenChange(open: boolean): void {
    if (!open && uninstallingCode.value === null) uninstallTargetCode.value = null;
  }

  async function confirmUninstall(): Promise<void> {
    const code = uninstallTargetCode.value;
    const entry = appState.installationManifest.find((table) => table.code === code);
    if (!entry) return;
    uninstallingCode.value = entry.code;
    try {
      const [tables, roms, base] = await Promise.all([
        getConfig('vpx_tables_dir'),
        getConfig('vpx_roms_dir'),
        getConfig('vpx_base_dir'),
      ]);
      if (!tables || !roms) {
        await notifyError(t('errors.store.vpxDirsNotConfigured'));
        return;
      }
      await nativeCommands.uninstallTable(
        filesExclusiveToTable(entry, appState.installationManifest),
        tables,
        roms,
        base ?? null,
      );
      await appState.removeTableFromInstallationManifest(entry);
      uninstallTargetCode.value = null;
      await notifySuccess(t('store.uninstallSuccess'));
    } catch (error) {
      await notifyError(failureText(error));
    } finally {
      uninstallingCode.value = null;
    }
  }

  return {
    uninstallTargetCode,
    uninstallingCode,
    promptUninstall,
    onUninstallDialogOpenChange,
    confirmUninstall,
  };
}
