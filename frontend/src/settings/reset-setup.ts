// The reset of the whole set-up from the Debug tab: the native reset, then app.json back to
// its defaults, then a restart into the set-up wizard.
import { setApiKey } from '../api/credentials';
import { nativeCommands } from '../native/commands';
import { relaunch } from '../native/process';
import { getConfig, resetConfig } from '../app-state/app-config';
import { useAppLogs } from '../app-state/app-logs';
import { errorToText } from '../lib/error-utils';
import { t } from '../i18n';
import { notifyError, notifySuccess } from '../i18n/notices';

let running: Promise<boolean> | null = null;

async function run(): Promise<boolean> {
  const logs = useAppLogs();
  try {
    const [standalone, baseDir]: unknown[] = await Promise.all([
      getConfig('vpx_is_standalone'),
      getConfig('vpx_base_dir'),
    ]);
    const result = await nativeCommands.resetSetup(
      standalone === true && typeof baseDir === 'string' && baseDir !== '' ? baseDir : null,
    );
    await resetConfig();
    setApiKey(null);
    for (const path of result.removed) logs.log('resetSetup', `removed ${path}`);
    for (const warning of result.warnings) logs.log('resetSetup', `warning: ${warning}`);
  } catch (error) {
    const text = errorToText(error);
    logs.log('resetSetup', `failed: ${text}`);
    await notifyError(t('settings.debug.resetSetup.error', { error: text }));
    return false;
  }
  await notifySuccess(t('settings.debug.resetSetup.success'));
  await relaunch();
  return true;
}

// One reset at a time; a second call joins the running one.
export function resetSetup(): Promise<boolean> {
  running ??= run().finally(() => {
    running = null;
  });
  return running;
}
