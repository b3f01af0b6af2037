// The console's settings page, for its route view only: kept out of index.ts so that the
// desktop, which uses the settings' logic, does not load the console's page.
export { default as ConsoleSettingsPage } from './ConsoleSettingsPage.vue';
