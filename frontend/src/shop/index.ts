// What other features use of the store: its categories.
export { filterByCategory, isStoreCategory, type StoreCategory } from './store-categories';
