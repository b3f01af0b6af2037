// What other features use of the store: its categories, and its first screen made ready ahead.
export { filterByCategory, isStoreCategory, type StoreCategory } from './store-categories';
export { readStoreAhead } from './store-ahead';
