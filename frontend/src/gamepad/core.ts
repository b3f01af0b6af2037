// The light entry: the native bridge and the stored bindings, for the page's start, without
// the controls previews that `index.ts` also carries.
export { initializeGamepad } from './bridge';
export { normalizeStoredGamepadMappings, pushGamepadMappings } from './stored-mappings';
export { trackConnectedGamepads } from './pads';
export { useInputBlock } from './input-block';
