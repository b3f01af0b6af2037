// A tile's picture as it can be shown: from the media cache, like the desktop's art; none while
// the address is missing, refused (another host than the service's) or after it failed to load
// (unreachable, not a picture), so that the tile draws its fallback instead. A new address is
// tried again.
import { computed, ref, toValue, watch, type MaybeRefOrGetter } from 'vue';
import { outsidePictureUrl } from '../../api/media-cache';

export function useShownArt(address: MaybeRefOrGetter<string | null | undefined>) {
  const failed = ref<string | null>(null);
  const cached = ref<{ wanted: string; local: string } | null>(null);
  const wanted = () => toValue(address)?.trim() ?? '';
  let latest = 0;
  watch(
    wanted,
    (url) => {
      latest += 1;
      const mine = latest;
      cached.value = null;
      if (url === '') return;
      void outsidePictureUrl('console-art', url).then((local) => {
        if (mine === latest) cached.value = { wanted: url, local };
      });
    },
    { immediate: true },
  );
  const shown = computed(() => {
    const url = wanted();
    const entry = cached.value;
    if (url === '' || url === failed.value || entry?.wanted !== url) return null;
    return entry.local === '' ? null : entry.local;
  });
  function onError(): void {
    failed.value = wanted();
  }
  return { shown, onError };
}
