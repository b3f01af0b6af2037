// The light entry: the console's preferences, input and boot word mark, for the page's start.
// `index.ts` also carries the kit's widgets and dialogs, which load with the console pages.
export { useConsolePreferences } from './console-preferences';
export { useConsoleInput } from './input';
// The boot screen's word mark.
export { default as ConsoleBootLogo } from './shell/ConsoleBootLogo.vue';
