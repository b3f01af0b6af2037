// The light entry: the console interface's state, input and pads, for the page's start and
// for features that only read them. `index.ts` also carries the console's shell,
// widgets and services, which load with the console pages.
export { useConsoleMode } from './console-mode';
export type { ConsoleDisplayMode } from './console-mode';
export { useConsolePreferences } from './console-preferences';
export { useConsoleInput } from './input';
export { trackConnectedGamepads, useConnectedGamepads } from './pads';
export { padFamily } from './pad-family';
export type { PadFamily } from './pad-family';
export { playBootChime, resumeAudio } from './sounds';
// The boot screen's word mark.
export { default as ConsoleBootLogo } from './shell/ConsoleBootLogo.vue';
