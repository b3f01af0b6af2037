// The graphics tab's editor over [Player] of VPinballX.ini; the console settings use it too.
import { computed, ref, watch } from 'vue';
import { t } from '../../i18n';
import { notifySuccess } from '../../i18n/notices';
import { nativeCommands } from '../../native/commands';
import type { VideoMode } from '../../native/types';
import { viewStateFromIni } from '../../placement';
import { parseVpxIni, readVpxIni, updateVpxIni } from '../../vpx-ini';
import {
  detectPreset,
  fieldSpecs,
  graphicsDefaults,
  graphicsEdits,
  graphicsGroups,
  isFieldVisible,
  parseVideoModeKey,
  presetIds,
  readGraphics,
  sameDraft,
  withPreset,
  type ActivePreset,
  type FieldSpec,
  type GraphicsDraft,
  type GraphicsField,
  type PresetId,
  type SelectOption,
} from './model';

const numericSelects = new Set<GraphicsField>([
  'syncMode',
  'msaaSamples',
  'fxaa',
  'sharpen',
  'pfReflection',
  'maxTexDimension',
  'aaFactor',
]);

function storedModeLabel(key: string): string {
  const mode = parseVideoModeKey(key);
  return `${String(mode.width)}x${String(mode.height)} (${String(mode.refreshRate)}Hz, ${String(mode.colorDepth)}-bit)`;
}

export function useGraphicsEditor() {
  const draft = ref<GraphicsDraft>(graphicsDefaults());
  const saved = ref<GraphicsDraft>(graphicsDefaults());
  const videoModes = ref<VideoMode[]>([]);
  const selectedApplyPreset = ref<PresetId>('moyen');
  const activePreset = ref<ActivePreset>(detectPreset(draft.value));
  const basePresetIds = presetIds;
  let applying = false;

  watch(
    draft,
    (value) => {
      if (!applying) activePreset.value = detectPreset(value);
    },
    { deep: true, flush: 'sync' },
  );

  const isDirty = computed(() => !sameDraft(draft.value, saved.value));

  const fieldSections = computed(() =>
    graphicsGroups.map((group) => ({
      group,
      fields: fieldSpecs.filter((spec) => spec.group === group),
    })),
  );

  const visibleFields = computed(() =>
    fieldSpecs.filter((spec) => isFieldVisible(spec, draft.value)),
  );

  function selectOptionsForField(spec: FieldSpec): SelectOption[] {
    if (spec.field === 'videoModeKey') {
      return videoModes.value.map((mode) => ({ value: mode.key, label: mode.label }));
    }
    const listed = [...(spec.options ?? [])];
    // A value the list does not hold (VPX writes -1 for some) is shown as it is, and kept.
    const current = draft.value[spec.field];
    if (listed.some((option) => String(option.value) === String(current))) return listed;
    return [{ value: String(current), label: String(current), unlisted: true }, ...listed];
  }

  function formatOptionLabel(spec: FieldSpec, option: SelectOption): string {
    if (spec.field === 'videoModeKey') return option.label;
    if (option.unlisted === true) {
      return t('settings.graphics.options.unlisted', { value: option.label });
    }
    return t(`settings.graphics.options.${spec.field}.${option.label}`);
  }

  function assign(field: GraphicsField, value: unknown): void {
    const next: Record<string, unknown> = { ...draft.value, [field]: value };
    draft.value = next as unknown as GraphicsDraft;
  }

  function updateSelectField(field: GraphicsField, value: string): void {
    if (field === 'videoModeKey' || field === 'aoMode') assign(field, value);
    else if (numericSelects.has(field)) assign(field, Number(value));
    else assign(field, value);
  }

  function updateScalarField(field: GraphicsField, value: unknown): void {
    const current = draft.value[field];
    if (typeof current === 'boolean') assign(field, value === true);
    else if (typeof current === 'number') {
      const number = typeof value === 'number' ? value : Number(value);
      assign(field, Number.isFinite(number) ? number : 0);
    } else assign(field, String(value));
  }

  function applyPreset(id: PresetId = selectedApplyPreset.value): void {
    applying = true;
    draft.value = withPreset(draft.value, id);
    applying = false;
    activePreset.value = id;
  }

  async function loadVpxConfig(): Promise<void> {
    const text = await readVpxIni();
    const read = readGraphics(parseVpxIni(text));
    const modes = await nativeCommands.listAvailableVideoModes();
    const known = modes.some((mode) => mode.key === read.videoModeKey);
    if (!known) {
      const cabinet = viewStateFromIni(text).mode === 'cabinet';
      const first = modes[0];
      if (cabinet) {
        const stored = parseVideoModeKey(read.videoModeKey);
        modes.unshift({
          ...stored,
          key: read.videoModeKey,
          label: storedModeLabel(read.videoModeKey),
        });
      } else if (first !== undefined) {
        read.videoModeKey = first.key;
      }
    }
    videoModes.value = modes;
    draft.value = { ...read };
    saved.value = { ...read };
    activePreset.value = detectPreset(read);
  }

  async function saveGraphicsConfig(): Promise<void> {
    const next = { ...draft.value };
    await updateVpxIni({ Player: graphicsEdits(next) });
    saved.value = next;
    activePreset.value = detectPreset(next);
    await notifySuccess(t('settings.framework.saveSuccess'));
  }

  function discardChanges(): void {
    draft.value = { ...saved.value };
  }

  return {
    draft,
    videoModes,
    selectedApplyPreset,
    activePreset,
    basePresetIds,
    fieldSections,
    isDirty,
    visibleFields,
    selectOptionsForField,
    formatOptionLabel,
    updateSelectField,
    updateScalarField,
    applyPreset,
    saveGraphicsConfig,
    discardChanges,
    loadVpxConfig,
  };
}

export type GraphicsEditor = ReturnType<typeof useGraphicsEditor>;
