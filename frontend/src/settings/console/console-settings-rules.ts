// What the console settings page shows of the desktop editors, as console rows.
import type { ActivePreset, FieldSpec, PresetId } from '../graphics/model';

export const consoleSettingsTabs = ['general', 'graphics', 'gamepad'] as const;
export type ConsoleSettingsTab = (typeof consoleSettingsTabs)[number];

export function tabFromQuery(value: unknown): ConsoleSettingsTab {
  const text: unknown = Array.isArray(value) ? (value as unknown[])[0] : value;
  return consoleSettingsTabs.find((tab) => tab === text) ?? 'general';
}

// The general tab has no query.
export function queryForTab(tab: ConsoleSettingsTab): Record<string, string> {
  return tab === 'general' ? {} : { tab };
}

type GraphicsRow =
  | { kind: 'toggle' }
  | { kind: 'select' }
  | { kind: 'stepper'; min: number; max: number; step: number }
  | { kind: 'readonly' };

export function graphicsRowFor(spec: FieldSpec): GraphicsRow {
  if (spec.kind === 'boolean') return { kind: 'toggle' };
  if (spec.kind === 'select') return { kind: 'select' };
  if (spec.kind === 'number' && spec.min !== undefined && spec.max !== undefined) {
    const step = spec.step ?? (spec.max - spec.min > 100 ? 10 : 1);
    return { kind: 'stepper', min: spec.min, max: spec.max, step };
  }
  return { kind: 'readonly' };
}

// The base presets, and custom only while the values match none of them.
export function presetChoices(
  base: readonly PresetId[],
  active: ActivePreset,
): readonly ActivePreset[] {
  return active === 'custom' ? [...base, 'custom'] : base;
}

// What choosing a preset does: a base preset is applied, custom changes nothing.
export function presetToApply(choice: ActivePreset): PresetId | null {
  return choice === 'custom' ? null : choice;
}

interface DirtyEditors {
  graphics: boolean;
  gamepad: boolean;
}

export const hasUnsavedChanges = (dirty: DirtyEditors): boolean => dirty.graphics || dirty.gamepad;

// What Y saves on the current tab; null when it has no handler there.
export function saveTarget(
  tab: ConsoleSettingsTab,
  dirty: DirtyEditors,
): 'graphics' | 'gamepad' | null {
  if (tab === 'graphics' && dirty.graphics) return 'graphics';
  if (tab === 'gamepad' && dirty.gamepad) return 'gamepad';
  return null;
}
