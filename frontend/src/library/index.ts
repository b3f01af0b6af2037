// What other features use of the library: its pages, the table page and the list rules.
export { descriptionSummary, matchesSearch, subtitleOf, type LibraryRow } from './library-rules';
export { default as LibraryPage } from './LibraryPage.vue';
export { default as CatalogTablePage } from './CatalogTablePage.vue';
export { default as TableDetail } from './TableDetail.vue';
