// The pages, for the route views only: kept out of index.ts so that a feature using this
// one's logic does not load its pages.
export { default as CompetitionPage } from './CompetitionPage.vue';
export { default as AdventPage } from './AdventPage.vue';
