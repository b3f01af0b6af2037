// What the console's store pages use.
export {
  FEATURED_MAX,
  SEARCH_MAX_LENGTH,
  brandTiles,
  browseResults,
  browseRoute,
  categoryTiles,
  featuredCodes,
  featuredStatus,
  isManufacturerMode,
  searchedQuery,
  type BrowseRoute,
  type StoreData,
} from './store-rules';
export { useStoreSources } from './store-sources';
