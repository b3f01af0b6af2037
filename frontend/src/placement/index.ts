export * from './table-dmd';
export {
  parseIniInteger,
  primaryDisplayIndex,
  viewStateFromIni,
  type ViewMode,
  type ViewState,
} from './view-state';
