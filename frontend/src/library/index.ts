// What other features use of the library: the list rules.
export { matchesSearch, type LibraryRow } from './library-rules';
