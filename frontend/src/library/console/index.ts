// The console library, match creation and match lobby pages' parts.
export * from './library-rules';
export { usePublicMatches } from './public-matches';
export { default as ConsoleLibraryInstalled } from './ConsoleLibraryInstalled.vue';
export { default as ConsoleLibraryOnline } from './ConsoleLibraryOnline.vue';
export { default as ConsoleLobbyInviteDialog } from './ConsoleLobbyInviteDialog.vue';
export { default as ConsoleLobbySettingsDialog } from './ConsoleLobbySettingsDialog.vue';
export { default as ConsoleLobbyOverlay } from './ConsoleLobbyOverlay.vue';
export { useMatchFormOptions } from './match-form-options';
