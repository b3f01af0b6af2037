export * from './table-dmd';
export { anchorAfterKey } from './anchor-keys';
export { primaryDisplayIndex, viewStateFromIni, type ViewMode, type ViewState } from './view-state';
