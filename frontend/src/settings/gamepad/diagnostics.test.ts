import { describe, expect, it } from 'vitest';
import type { GamepadDiagnostics, PadDiagnostics } from '../../native/types';
import {
  diagnosticsAlerts,
  diagnosticsReport,
  liveInputFor,
  liveInputLine,
  reportFileName,
} from './diagnostics';
import golden from './fixtures/report.golden.txt?raw';

const t = (key: string, params: Record<string, unknown> = {}) =>
  `${key.replace('settings.gamepad.diagnostics.alerts.', '')}${JSON.stringify(params)}`;

const pad = (over: Partial<PadDiagnostics>): PadDiagnostics => ({
  gamepadId: 0,
  uuid: '030000005e040000e002000000007801',
  name: 'Xbox Wireless Controller',
  guid: '030000005e040000e002000000007801',
  ordinal: 0,
  mappedActions: [],
  lookupActions: [],
  hasAnyMapping: false,
  hasAnyLookup: false,
  ...over,
});

const empty = (): GamepadDiagnostics => ({
  connectedPads: [],
  sdlProbes: [],
  mappingKeys: [],
  orphanMappingKeys: [],
  unmatchedConnectedUuids: [],
  actionScanCodes: {},
  missingActionScanCodes: [],
  vpxSessionActive: false,
  recentInputs: [],
});

describe('diagnostics alerts', () => {
  it('lists every alert in its order', () => {
    const diagnostics: GamepadDiagnostics = {
      ...empty(),
      connectedPads: [
        pad({ name: 'A', uuid: 'a', hasAnyMapping: true }),
        pad({ name: 'B', uuid: 'b' }),
      ],
      sdlProbes: [
        { index: 0, name: 'A', guid: 'a', isGameController: true },
        { index: 1, name: 'Wheel', guid: 'w', isGameController: false },
      ],
      missingActionScanCodes: ['LMagnaSave', 'RMagnaSave'],
      orphanMappingKeys: ['gone'],
    };
    expect(
      diagnosticsAlerts(diagnostics, { 'ABC-slot-1': {}, a: {} }, false, t).map(
        (a) => `${a.severity} ${a.message}`,
      ),
    ).toEqual([
      'warning nonGameController{"count":1}',
      'error missingScanCodes{"keys":"LMagnaSave, RMagnaSave"}',
      'error mappingWithoutLookup{"name":"A","uuid":"a"}',
      'warning padWithoutMapping{"name":"B"}',
      'info multiplePads{"count":2}',
      'warning legacyIds{"count":1}',
      'info orphanMappings{"count":1}',
      'info notStandalone{}',
    ]);
  });

  it('warns of no pad, and says nothing more for a standalone set-up', () => {
    expect(diagnosticsAlerts(empty(), {}, true, t)).toEqual([
      { severity: 'warning', message: 'noConnected{}' },
    ]);
  });
});

describe('diagnostics report', () => {
  it('matches the golden text', () => {
    const diagnostics: GamepadDiagnostics = {
      connectedPads: [
        pad({
          mappedActions: ['LFlipKey', 'PlungerKey'],
          lookupActions: ['PlungerKey'],
          hasAnyMapping: true,
          hasAnyLookup: true,
        }),
      ],
      sdlProbes: [
        { index: 0, name: 'Xbox Wireless Controller', guid: 'abc', isGameController: true },
      ],
      mappingKeys: ['030000005e040000e002000000007801', 'old'],
      orphanMappingKeys: ['old'],
      unmatchedConnectedUuids: [],
      actionScanCodes: { StartGameKey: 2, LFlipKey: null, PlungerKey: 28 },
      missingActionScanCodes: ['LFlipKey'],
      vpxSessionActive: true,
      recentInputs: [
        {
          stableId: '030000005e040000e002000000007801',
          label: 'South',
          pressed: true,
          lookupHit: true,
          injectAttempted: true,
          timestampMs: 1740832496000,
        },
      ],
    };
    const persisted = { '030000005e040000e002000000007801': { PlungerKey: ['South'] } };
    const alerts = [{ severity: 'error' as const, message: 'Missing: LFlipKey' }];
    const report = diagnosticsReport({
      appVersion: '3.0.2',
      vpxIsStandalone: true,
      diagnostics,
      alerts,
      persisted,
      liveInputs: [
        {
          uuid: '030000005e040000e002000000007801',
          button: 'South',
          lookupHit: true,
          injectAttempted: false,
        },
      ],
    });
    expect(report).toBe(golden.replace(/\n$/, ''));
  });

  it('says (none) for every empty list', () => {
    const report = diagnosticsReport({
      appVersion: '3.0.2',
      vpxIsStandalone: false,
      diagnostics: empty(),
      alerts: [],
      persisted: {},
      liveInputs: [],
    });
    expect(report).toContain('--- Alerts ---\n(none)\n');
    expect(report).toContain('--- SDL joystick probes ---\n(none / not yet scanned)\n');
    expect(report).toContain('- StartGameKey: MISSING\n');
    expect(report.endsWith('--- Live listen (UI) ---\n(none)')).toBe(true);
  });
});

describe('live listen', () => {
  it('takes the newest matching native press', () => {
    const diagnostics: GamepadDiagnostics = {
      ...empty(),
      recentInputs: [
        {
          stableId: 'u',
          label: 'South',
          pressed: true,
          lookupHit: true,
          injectAttempted: true,
          timestampMs: 1,
        },
        {
          stableId: 'u',
          label: 'South',
          pressed: true,
          lookupHit: false,
          injectAttempted: false,
          timestampMs: 2,
        },
        {
          stableId: 'u',
          label: 'South',
          pressed: false,
          lookupHit: true,
          injectAttempted: true,
          timestampMs: 3,
        },
      ],
    };
    expect(liveInputFor(diagnostics, 'u', 'South')).toEqual({
      uuid: 'u',
      button: 'South',
      lookupHit: false,
      injectAttempted: false,
    });
    expect(liveInputFor(diagnostics, 'u', 'East').lookupHit).toBe(false);
  });

  it('shows a live input with the start of its uuid', () => {
    expect(
      liveInputLine({
        uuid: '030000005e040000e002',
        button: 'South',
        lookupHit: true,
        injectAttempted: false,
      }),
    ).toBe('South @ 030000005e04… lookup=true inject=false');
  });

  it('names the saved report after the UTC time', () => {
    expect(reportFileName(new Date('2025-03-01T12:34:56Z'))).toBe(
      'tavrix-gamepad-diagnostics-2025-03-01-12-34-56.txt',
    );
  });
});
