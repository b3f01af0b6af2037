// The diagnostics panel's state: the native record, its alerts, live presses and the report.
import { computed, onBeforeUnmount, ref } from 'vue';
import { ensureGamepadMappings, useConnectedGamepads, type GamepadMappings } from '../../gamepad';
import { t } from '../../i18n';
import { notifyError, notifySuccess } from '../../i18n/notices';
import type { Unlisten } from '../../native/bridge';
import { nativeCommands } from '../../native/commands';
import { chooseToSave as saveDialog } from '../../i18n/file-choosers';
import { onNativeEvent } from '../../native/events';
import type { GamepadDiagnostics } from '../../native/types';
import { getConfig } from '../../app-state/app-config';
import {
  diagnosticsAlerts,
  diagnosticsReport,
  liveInputFor,
  maxLiveInputs,
  reportFileName,
  type LiveInput,
} from './diagnostics';

const liveListenSeconds = 15;

export function useGamepadDiagnostics() {
  const pads = useConnectedGamepads();
  const diagnostics = ref<GamepadDiagnostics | null>(null);
  const persisted = ref<GamepadMappings>({});
  const standalone = ref(false);
  const liveInputs = ref<LiveInput[]>([]);
  const liveSeconds = ref<number | null>(null);
  let timer: ReturnType<typeof setInterval> | undefined;
  let unlisten: Unlisten | undefined;
  const listening = () => liveSeconds.value !== null;

  const alerts = computed(() =>
    diagnostics.value === null
      ? []
      : diagnosticsAlerts(diagnostics.value, persisted.value, standalone.value, (key, params) =>
          t(key, params),
        ),
  );
  const report = computed(() =>
    diagnostics.value === null
      ? ''
      : diagnosticsReport({
          appVersion: __BUILD_SETTINGS__.version,
          vpxIsStandalone: standalone.value,
          diagnostics: diagnostics.value,
          alerts: alerts.value,
          persisted: persisted.value,
          liveInputs: liveInputs.value,
        }),
  );

  async function refresh(): Promise<void> {
    await pads.refreshFromNative();
    const uuids = pads.gamepads.map((pad) => pad.uuid);
    const all = await ensureGamepadMappings(uuids);
    persisted.value = Object.fromEntries(
      Object.entries(all).filter(([uuid]) => uuids.includes(uuid)),
    );
    const stored: unknown = await getConfig('vpx_is_standalone');
    standalone.value = stored === true;
    diagnostics.value = await nativeCommands.getGamepadDiagnostics();
  }

  async function open(): Promise<void> {
    liveInputs.value = [];
    await refresh();
  }

  function stopListening(): void {
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    liveSeconds.value = null;
    unlisten?.();
    unlisten = undefined;
  }

  async function liveListen(): Promise<void> {
    if (liveSeconds.value !== null) return;
    liveInputs.value = [];
    liveSeconds.value = liveListenSeconds;
    timer = setInterval(() => {
      const left = (liveSeconds.value ?? 0) - 1;
      if (left <= 0) stopListening();
      else liveSeconds.value = left;
    }, 1000);
    const off = await onNativeEvent('gamepad-event', (event) => {
      if (event.kind !== 'button_pressed') return;
      void nativeCommands.getGamepadDiagnostics().then((fresh) => {
        diagnostics.value = fresh;
        const live = liveInputFor(fresh, event.uuid, event.button);
        liveInputs.value = [live, ...liveInputs.value].slice(0, maxLiveInputs);
      });
    });
    // Listening may have ended while the listener was being registered.
    if (listening()) unlisten = off;
    else off();
  }

  async function copyReport(): Promise<void> {
    try {
      await navigator.clipboard.writeText(report.value);
      await notifySuccess(t('settings.gamepad.diagnostics.copied'));
    } catch {
      await notifyError(t('settings.gamepad.diagnostics.copyFailed'));
    }
  }

  async function saveReport(): Promise<void> {
    try {
      const path = await saveDialog({
        title: t('settings.gamepad.diagnostics.saveDialogTitle'),
        defaultPath: reportFileName(new Date()),
        filters: [{ name: 'Text', extensions: ['txt'] }],
      });
      if (path === null) return;
      await nativeCommands.writeTextFile(path, report.value);
      await notifySuccess(t('settings.gamepad.diagnostics.saved'));
    } catch {
      await notifyError(t('settings.gamepad.diagnostics.saveFailed'));
    }
  }

  onBeforeUnmount(stopListening);

  return {
    diagnostics,
    alerts,
    report,
    liveInputs,
    liveSeconds,
    open,
    refresh,
    liveListen,
    stopListening,
    copyReport,
    saveReport,
  };
}
