// The page's remote pictures, shown from the media cache once they are there.
import { ref, toValue, watch, type MaybeRefOrGetter } from 'vue';
import { cachedMediaUrl, djb2Base36 } from '../../catalogue';

export function useCachedPictures(
  code: MaybeRefOrGetter<string>,
  urls: MaybeRefOrGetter<readonly (string | null)[]>,
) {
  const shown = ref<(string | null)[]>([]);
  let latest = 0;
  watch(
    () => [toValue(code), ...toValue(urls)] as const,
    ([table, ...addresses]) => {
      latest += 1;
      const mine = latest;
      shown.value = addresses.map(() => null);
      addresses.forEach((url, index) => {
        if (url === null || url === '') return;
        void cachedMediaUrl('console-table', `${table}-${djb2Base36(url)}`, url).then((local) => {
          if (mine !== latest) return;
          const next = [...shown.value];
          next[index] = local;
          shown.value = next;
        });
      });
    },
    { immediate: true },
  );
  return shown;
}
