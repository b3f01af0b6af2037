// What other features use of the library: the list rules.
export { descriptionSummary, matchesSearch, subtitleOf } from './library-rules';
