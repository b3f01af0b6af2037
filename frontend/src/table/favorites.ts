// The favourite tables, in the order they were added, shared by every panel and the
// library for the life of the page.
import { ref } from 'vue';
import { getConfig, setConfig } from '../stores/app-config';

const favorites = ref<string[]>([]);
let loading: Promise<void> | null = null;

function load(): Promise<void> {
  loading ??= (async () => {
    try {
      const stored: unknown = await getConfig('favoriteTables');
      const read = Array.isArray(stored)
        ? stored.filter((code): code is string => typeof code === 'string')
        : [];
      favorites.value = read;
    } catch {
      // An unreadable file reads as no favourites.
    }
  })();
  return loading;
}

// Removes the code when present, else appends it; returns the saved list.
export function toggledFavorites(list: readonly string[], code: string): string[] {
  return list.includes(code) ? list.filter((entry) => entry !== code) : [...list, code];
}

export function useFavoriteTables() {
  void load();

  function isFavorite(code: string): boolean {
    return favorites.value.includes(code);
  }

  async function toggleFavorite(code: string): Promise<void> {
    await load();
    favorites.value = toggledFavorites(favorites.value, code);
    try {
      await setConfig('favoriteTables', [...favorites.value]);
    } catch {
      // Not reported: the list in memory stays changed.
    }
  }

  return { favorites, isFavorite, toggleFavorite, loaded: () => load() };
}

export function resetFavoritesForTests(): void {
  favorites.value = [];
  loading = null;
}
