// What the session host uses of the console's shell: the overlays it shows over every page.
export { default as ConsoleOverlayHost } from './overlays/ConsoleOverlayHost.vue';
