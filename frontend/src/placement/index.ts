export * from './table-dmd';
export { ANCHOR_KEY_LARGE_STEP, ANCHOR_KEY_STEP, anchorAfterKey } from './anchor-keys';
export {
  parseIniInteger,
  primaryDisplayIndex,
  viewStateFromIni,
  type ViewMode,
  type ViewState,
} from './view-state';
