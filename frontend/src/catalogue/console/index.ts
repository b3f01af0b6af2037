// The catalogue's console face, for the console pages of other features: the console's view of
// the catalogue, the art it picks for a table, and the table cards and tiles.
export { useConsoleCatalog } from './console-catalog';
export { coverOf, logoOf } from './art-choice';
export { default as ConsoleCard } from './ConsoleCard.vue';
export { default as ConsoleCapsule } from './ConsoleCapsule.vue';
export { default as ConsoleCategoryTile } from './ConsoleCategoryTile.vue';
