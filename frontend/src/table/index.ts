// The table play panel, the favourites it edits, the DMD position editor, and the desktop
// table page's body, which the library's page shows too.
export { default as TablePlayPanel } from './TablePlayPanel.vue';
export { default as TableDetail } from './TableDetail.vue';
export { default as DmdPositionEditor } from './DmdPositionEditor.vue';
export { useFavoriteTables } from './favorites';
export { type PanelAction, type PanelMode } from './play-panel';
