export { default as AppTourHost } from './tour/AppTourHost.vue';
export { default as GraphicsPanel } from './graphics/GraphicsPanel.vue';
export { useAppTour, tourSteps, type TourStep, type TourPhase } from './tour/store';
export { useGraphicsEditor, type GraphicsEditor } from './graphics/use-graphics-editor';
export { useGamepadMappingEditor, type GamepadMappingEditor } from './gamepad/use-mapping-editor';
export type { FieldSpec, ActivePreset } from './graphics/model';
