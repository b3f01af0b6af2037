// The favourite tables in the order they were added, read once per page from the settings
// file. The play panel edits the same list: when its favourites store is in, this gives
// way to it.
import { ref } from 'vue';
import { getConfig } from '../stores/app-config';

const favorites = ref<string[]>([]);
let loading: Promise<void> | null = null;

function load(): Promise<void> {
  loading ??= getConfig('favoriteTables')
    .then((stored) => {
      favorites.value = Array.isArray(stored)
        ? stored.filter((code): code is string => typeof code === 'string')
        : [];
    })
    .catch(() => {
      favorites.value = [];
    });
  return loading;
}

export function useLibraryFavorites() {
  void load();
  return {
    favorites,
    isFavorite: (code: string) => favorites.value.includes(code),
  };
}
