// The pages, for the route views only: kept out of index.ts so that what uses the console's
// logic does not load its pages.
export { default as ConsoleMatchPage } from './ConsoleMatchPage.vue';
export { default as ConsoleOnlineCreatePage } from './ConsoleOnlineCreatePage.vue';
