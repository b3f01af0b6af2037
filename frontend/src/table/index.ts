// The table play panel, the favourites it edits, and the desktop table page's body, which the
// library's page shows too.
export { default as TablePlayPanel } from './TablePlayPanel.vue';
export { default as TableDetail } from './TableDetail.vue';
export { useFavoriteTables } from './favorites';
export { prefetchTablePage } from './table-details';
