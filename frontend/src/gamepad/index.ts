export {
  actionLabelKey,
  actionSections,
  findVpxAction,
  gamepadButtons,
  vpxActionKeys,
  vpxActions,
  type GamepadButton,
  type VpxAction,
  type VpxActionGroup,
  type VpxActionSection,
} from './actions';
export {
  actionForButton,
  bindingList,
  cleanMappings,
  cleanPad,
  defaultPadBindings,
  hasAnyBinding,
  isLegacyPadKey,
  mergePads,
  migrateAndAddDefaults,
  migrateLegacyKeys,
  type GamepadMappings,
  type MigratedMappings,
  type PadBindings,
} from './bindings';
export { initializeGamepad } from './bridge';
export {
  actionsByKeyName,
  keyLabel,
  sidedKeyLabel,
  keyNameForScanCode,
  readVpxKeys,
  scanCodeForKeyName,
  visualKeyboard,
  vpxKeysFromIni,
  type KeyboardLanguage,
  type Translate,
  type VisualKey,
  type VpxKeyValues,
} from './keyboard';
export { padFamily, type PadFamily } from './pad-family';
export { trackConnectedGamepads, useConnectedGamepads } from './pads';
export { useInputBlock } from './input-block';
export { inputLabel } from './glyphs';
export {
  ensureGamepadMappings,
  normalizeStoredGamepadMappings,
  pushGamepadMappings,
  saveGamepadMappings,
} from './stored-mappings';
export {
  gamepadPreviewSections,
  previewKeyboardRows,
  type PreviewAction,
  type PreviewKey,
  type PreviewSection,
} from './controls-preview';
export { default as ControlsPreview } from './ControlsPreview.vue';
export { default as GamepadInputIcon } from './GamepadInputIcon.vue';
export { default as ControlsPreviewDialog } from './ControlsPreviewDialog.vue';
export { default as GamepadControlsPreview } from './GamepadControlsPreview.vue';
export { default as KeyboardControlsPreview } from './KeyboardControlsPreview.vue';
