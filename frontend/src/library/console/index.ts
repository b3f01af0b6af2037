// The console library page's parts.
export * from './library-rules';
export { usePublicMatches } from './public-matches';
export { default as ConsoleLibraryInstalled } from './ConsoleLibraryInstalled.vue';
export { default as ConsoleLibraryOnline } from './ConsoleLibraryOnline.vue';
