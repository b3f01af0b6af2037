// What other features use of the catalogue: the table list, table art and the media cache.
export {
  artCacheKey,
  artSourcesOf,
  djb2Base36,
  emptyArt,
  heroArtOf,
  pickArt,
  type ArtKind,
  type ArtSources,
} from './art';
export { mediaVariantUrl, responsiveImage } from './media-urls';
export { cachedMediaUrl, decodeAhead, useCachedMedia } from '../api/media-cache';
export { warmShownArt } from './use-shown-art';
export { warmBlurredArt } from './blurred-art';
export {
  cachedCatalogue,
  catalogueRows,
  prefetchCatalogue,
  useCatalogTables,
  type CatalogueGame,
} from './use-catalog-tables';
export { subtitleOf } from './table-subtitle';
export { default as TableArt } from './TableArt.vue';
export { default as BlurredTableArt } from './BlurredTableArt.vue';
export { default as GameTableLogo } from './GameTableLogo.vue';
export { default as NewsCard } from './NewsCard.vue';
export { default as TablePosterCard } from './TablePosterCard.vue';
