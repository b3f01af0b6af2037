// The picture of one kind to show for a table, and its address once the media cache has it.
import { computed, toValue, type MaybeRefOrGetter } from 'vue';
import { artCacheKey, displayUrlOf, pickArt, type ArtKind, type ArtSources } from './art';
import { useCachedMedia } from './media-cache';

export function useShownArt(
  code: MaybeRefOrGetter<string>,
  sources: MaybeRefOrGetter<ArtSources>,
  kind: MaybeRefOrGetter<ArtKind>,
) {
  const picked = computed(() => pickArt(toValue(sources), toValue(kind)));
  const key = computed(() =>
    picked.value === null ? null : artCacheKey(toValue(code), picked.value),
  );
  const shown = useCachedMedia(
    () => key.value?.kind ?? '',
    () => key.value?.code ?? '',
    () => (picked.value === null ? '' : displayUrlOf(picked.value)),
  );
  return { picked, shown };
}
