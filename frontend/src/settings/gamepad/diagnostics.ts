// What the diagnostics panel concludes from the native side's gamepad record, and the text
// report a user can copy or save.
import { vpxActionKeys, isLegacyPadKey, type GamepadMappings } from '../../gamepad';
import type { GamepadDiagnostics } from '../../native/types';

type AlertSeverity = 'error' | 'warning' | 'info';

interface DiagnosticsAlert {
  severity: AlertSeverity;
  message: string;
}

export interface LiveInput {
  uuid: string;
  button: string;
  lookupHit: boolean;
  injectAttempted: boolean;
}

export const maxLiveInputs = 40;

type Translate = (key: string, params?: Record<string, unknown>) => string;

const alertKey = (name: string) => `settings.gamepad.diagnostics.alerts.${name}`;

export function diagnosticsAlerts(
  diagnostics: GamepadDiagnostics,
  persisted: GamepadMappings,
  vpxIsStandalone: boolean,
  t: Translate,
): DiagnosticsAlert[] {
  const alerts: DiagnosticsAlert[] = [];
  const add = (severity: AlertSeverity, name: string, params: Record<string, unknown> = {}) => {
    alerts.push({ severity, message: t(alertKey(name), params) });
  };
  const pads = diagnostics.connectedPads;
  if (pads.length === 0) add('warning', 'noConnected');
  const nonController = diagnostics.sdlProbes.filter((probe) => !probe.isGameController).length;
  if (nonController > 0) add('warning', 'nonGameController', { count: nonController });
  if (diagnostics.missingActionScanCodes.length > 0) {
    add('error', 'missingScanCodes', { keys: diagnostics.missingActionScanCodes.join(', ') });
  }
  for (const pad of pads) {
    if (pad.hasAnyMapping && !pad.hasAnyLookup) {
      add('error', 'mappingWithoutLookup', { name: pad.name, uuid: pad.uuid });
    }
  }
  for (const pad of pads) {
    if (!pad.hasAnyMapping) add('warning', 'padWithoutMapping', { name: pad.name });
  }
  if (pads.length > 1) add('info', 'multiplePads', { count: pads.length });
  const legacy = Object.keys(persisted).filter(isLegacyPadKey).length;
  if (legacy > 0) add('warning', 'legacyIds', { count: legacy });
  if (diagnostics.orphanMappingKeys.length > 0) {
    add('info', 'orphanMappings', { count: diagnostics.orphanMappingKeys.length });
  }
  if (!vpxIsStandalone) add('info', 'notStandalone');
  return alerts;
}

interface ReportInput {
  appVersion: string;
  vpxIsStandalone: boolean;
  diagnostics: GamepadDiagnostics;
  alerts: readonly DiagnosticsAlert[];
  persisted: GamepadMappings;
  liveInputs: readonly LiveInput[];
}

const listOrNone = (items: readonly string[]) => (items.length === 0 ? '(none)' : items.join(', '));

export function diagnosticsReport(input: ReportInput): string {
  const { diagnostics: d } = input;
  const lines: string[] = [
    '=== Tavrix Gamepad Diagnostics ===',
    `appVersion: ${input.appVersion}`,
    `vpxIsStandalone: ${String(input.vpxIsStandalone)}`,
    `vpxSessionActive: ${String(d.vpxSessionActive)}`,
    '',
    '--- Alerts ---',
  ];
  if (input.alerts.length === 0) lines.push('(none)');
  for (const alert of input.alerts) lines.push(`[${alert.severity}] ${alert.message}`);
  lines.push('', '--- Connected pads ---');
  if (d.connectedPads.length === 0) lines.push('(none)');
  for (const pad of d.connectedPads) {
    lines.push(
      `- ${pad.name} | uuid=${pad.uuid} | guid=${pad.guid} | ordinal=${String(pad.ordinal)} | gamepadId=${String(pad.gamepadId)}`,
      `  mapping=${String(pad.hasAnyMapping)} lookup=${String(pad.hasAnyLookup)} mappedActions=[${pad.mappedActions.join(', ')}] lookupActions=[${pad.lookupActions.join(', ')}]`,
    );
  }
  lines.push('', '--- SDL joystick probes ---');
  if (d.sdlProbes.length === 0) lines.push('(none / not yet scanned)');
  for (const probe of d.sdlProbes) {
    lines.push(
      `- index=${String(probe.index)} name=${probe.name} guid=${probe.guid} isGameController=${String(probe.isGameController)}`,
    );
  }
  lines.push('', '--- Action scan codes (VPX ini) ---');
  for (const key of vpxActionKeys) {
    const code = d.actionScanCodes[key];
    lines.push(`- ${key}: ${code === null || code === undefined ? 'MISSING' : String(code)}`);
  }
  lines.push(
    '',
    '--- Native mapping keys (synced bindings) ---',
    listOrNone(d.mappingKeys),
    `orphanMappingKeys: ${listOrNone(d.orphanMappingKeys)}`,
    `unmatchedConnectedUuids: ${listOrNone(d.unmatchedConnectedUuids)}`,
    '',
    '--- Persisted mappings (app.json) ---',
    JSON.stringify(input.persisted, null, 2),
    '',
    '--- Native recent inputs (oldest first) ---',
  );
  if (d.recentInputs.length === 0) lines.push('(none)');
  for (const r of d.recentInputs) {
    lines.push(
      `- t=${String(r.timestampMs)} ${r.stableId} ${r.label} pressed=${String(r.pressed)} lookupHit=${String(r.lookupHit)} injectAttempted=${String(r.injectAttempted)}`,
    );
  }
  lines.push('', '--- Live listen (UI) ---');
  if (input.liveInputs.length === 0) lines.push('(none)');
  for (const live of input.liveInputs) {
    lines.push(
      `- ${live.uuid} ${live.button} lookupHit=${String(live.lookupHit)} injectAttempted=${String(live.injectAttempted)}`,
    );
  }
  return lines.join('\n');
}

// The newest native record of this press, as a live input.
export function liveInputFor(
  diagnostics: GamepadDiagnostics,
  uuid: string,
  button: string,
): LiveInput {
  const found = [...diagnostics.recentInputs]
    .reverse()
    .find((r) => r.stableId === uuid && r.label === button && r.pressed);
  return {
    uuid,
    button,
    lookupHit: found?.lookupHit ?? false,
    injectAttempted: found?.injectAttempted ?? false,
  };
}

export function liveInputLine(live: LiveInput): string {
  return `${live.button} @ ${live.uuid.slice(0, 12)}… lookup=${String(live.lookupHit)} inject=${String(live.injectAttempted)}`;
}

const two = (n: number) => String(n).padStart(2, '0');

export function reportFileName(now: Date): string {
  const parts = [
    String(now.getUTCFullYear()),
    two(now.getUTCMonth() + 1),
    two(now.getUTCDate()),
    two(now.getUTCHours()),
    two(now.getUTCMinutes()),
    two(now.getUTCSeconds()),
  ];
  return `tavrix-gamepad-diagnostics-${parts.join('-')}.txt`;
}
