export { default as AppTourHost } from './tour/AppTourHost.vue';
export { default as GraphicsPanel } from './graphics/GraphicsPanel.vue';
export { useAppTour, tourSteps, type TourStep, type TourPhase } from './tour/store';
export { useGraphicsEditor, type GraphicsEditor } from './graphics/use-graphics-editor';
export { useGamepadMappingEditor, type GamepadMappingEditor } from './gamepad/use-mapping-editor';
export { useCaptureGuard, captureOwner } from './console/use-capture-guard';
export { settleUnsaved } from './console/discard';
export {
  consoleSettingsTabs,
  graphicsRowFor,
  hasUnsavedChanges,
  presetChoices,
  presetToApply,
  queryForTab,
  saveTarget,
  tabFromQuery,
  type ConsoleSettingsTab,
} from './console/console-settings-rules';
export type { FieldSpec, ActivePreset } from './graphics/model';
