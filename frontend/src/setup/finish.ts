// The wizard's last write, on disk before the program restarts.
import { relaunch } from '../native/process';
import { saveConfig, setConfig } from '../app-state/app-config';

export async function finishSetup(): Promise<void> {
  await setConfig('isFirstRun', false);
  await saveConfig();
  await relaunch();
}
