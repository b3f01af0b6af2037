// What other features use of the library: the list rules.
export { matchesSearch } from './library-rules';
