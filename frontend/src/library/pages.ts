// The pages, for the route views only: kept out of index.ts so that a feature using this
// one's logic does not load its pages.
export { default as LibraryPage } from './LibraryPage.vue';
