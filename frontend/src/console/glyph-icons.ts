// The light entry of the controller glyphs, for the desktop's controller screens, without
// the console's shell, widgets and services that `index.ts` also carries.
export { glyphName, inputLabel } from './glyphs';
export { default as GamepadInputIcon } from './GamepadInputIcon.vue';
