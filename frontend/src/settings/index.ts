export { default as GraphicsPanel } from './graphics/GraphicsPanel.vue';
export { useGraphicsEditor, type GraphicsEditor } from './graphics/use-graphics-editor';
export { useGamepadMappingEditor, type GamepadMappingEditor } from './gamepad/use-mapping-editor';
export type { FieldSpec, ActivePreset, PresetId } from './graphics/model';
