// A tile's picture as it can be shown: none while the address is missing or after it failed
// to load (refused, unreachable, not a picture), so that the tile draws its fallback instead.
// A new address is tried again.
import { computed, ref, toValue, type MaybeRefOrGetter } from 'vue';

export function useShownArt(address: MaybeRefOrGetter<string | null | undefined>) {
  const failed = ref<string | null>(null);
  const wanted = () => toValue(address)?.trim() ?? '';
  const shown = computed(() => {
    const url = wanted();
    return url !== '' && url !== failed.value ? url : null;
  });
  function onError(): void {
    failed.value = wanted();
  }
  return { shown, onError };
}
