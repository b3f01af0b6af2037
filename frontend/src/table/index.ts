// The table play panel, the favourites it edits and the DMD position editor.
export { default as TablePlayPanel } from './TablePlayPanel.vue';
export { default as DmdPositionEditor } from './DmdPositionEditor.vue';
export { useFavoriteTables } from './favorites';
