// The picture of one kind to show for a table, and its address once the media cache has it.
import { computed, toValue, type MaybeRefOrGetter } from 'vue';
import { artCacheKey, displayUrlOf, pickArt, type ArtKind, type ArtSources } from './art';
import { cachedMediaUrl, useCachedMedia, warmCachedMedia } from '../api/media-cache';

// What the media cache is asked for one table's picture of one kind: none where it has none.
function mediaRequestOf(code: string, sources: ArtSources, kind: ArtKind) {
  const picked = pickArt(sources, kind);
  if (picked === null) return { picked, kind: '', code: '', url: '' };
  const key = artCacheKey(code, picked);
  return { picked, kind: key.kind, code: key.code, url: displayUrlOf(picked) };
}

export function useShownArt(
  code: MaybeRefOrGetter<string>,
  sources: MaybeRefOrGetter<ArtSources>,
  kind: MaybeRefOrGetter<ArtKind>,
) {
  const request = computed(() => mediaRequestOf(toValue(code), toValue(sources), toValue(kind)));
  const picked = computed(() => request.value.picked);
  const shown = useCachedMedia(
    () => request.value.kind,
    () => request.value.code,
    () => request.value.url,
  );
  return { picked, shown };
}

// Caches and decodes ahead the picture that useShownArt would show for these.
export function warmShownArt(code: string, sources: ArtSources, kind: ArtKind): void {
  const request = mediaRequestOf(code, sources, kind);
  if (request.picked !== null) warmCachedMedia(request.kind, request.code, request.url);
}

// The address useShownArt would show for these once cached: none where there is no picture.
export function shownArtAddress(code: string, sources: ArtSources, kind: ArtKind): Promise<string> {
  const request = mediaRequestOf(code, sources, kind);
  if (request.picked === null) return Promise.resolve('');
  return cachedMediaUrl(request.kind, request.code, request.url);
}
