export { actionLabelKey, actionSections, findVpxAction, vpxActionKeys } from './actions';
export {
  actionForButton,
  cleanMappings,
  defaultPadBindings,
  isLegacyPadKey,
  type GamepadMappings,
} from './bindings';
export {
  sidedKeyLabel,
  keyNameForScanCode,
  readVpxKeys,
  scanCodeForKeyName,
  type VpxKeyValues,
} from './keyboard';
export { padFamily } from './pad-family';
export { useConnectedGamepads } from './pads';
export { useInputBlock } from './input-block';
export { inputLabel } from './glyphs';
export { ensureGamepadMappings, saveGamepadMappings } from './stored-mappings';
export { default as ControlsPreview } from './ControlsPreview.vue';
export { default as GamepadInputIcon } from './GamepadInputIcon.vue';
export { default as ControlsPreviewDialog } from './ControlsPreviewDialog.vue';
