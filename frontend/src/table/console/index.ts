// What the console views use of the table page's rules and its screenshot viewer.
export { pageAction, tableActions, tableShown, viewerStep } from './table-page';
export type { TableAction, TableActionKey, TableShown } from './table-page';
export { useCachedPictures } from './use-cached-pictures';
export { default as ConsoleScreenshotViewer } from './ConsoleScreenshotViewer.vue';
