// What other features use of the store: the catalogue filters and the console's
// store categories.
export {
  NEW_TABLES_SHOWN,
  decadeOf,
  defaultStoreFilters,
  filterStoreGames,
  storeFilterOptions,
  storeFiltersActive,
  type StoreFilters,
} from './store-filters';
export {
  STORE_CATEGORIES,
  filterByCategory,
  isStoreCategory,
  type StoreCategory,
} from './store-categories';
export { default as HorizontalRail } from './HorizontalRail.vue';
