// The favourite tables, in the order they were added, shared by every panel and the
// library for the life of the page.
import { ref } from 'vue';
import { t } from '../i18n';
import { notifyError } from '../i18n/notices';
import { errorToText } from '../lib/error-utils';
import { getConfig, setConfig } from '../app-state/app-config';

const favorites = ref<string[]>([]);
let loading: Promise<void> | null = null;

// A failed read is told once and tried again at the next use; the stored list is never
// written over with what could not be read.
function load(): Promise<void> {
  loading ??= (async () => {
    try {
      const stored: unknown = await getConfig('favoriteTables');
      const read = Array.isArray(stored)
        ? stored.filter((code): code is string => typeof code === 'string')
        : [];
      favorites.value = read;
    } catch (error) {
      loading = null;
      throw error;
    }
  })();
  return loading;
}

function unreadable(error: unknown): Promise<void> {
  return notifyError(t('table.favoritesUnreadable', { error: errorToText(error) }));
}

// Removes the code when present, else appends it; returns the saved list.
export function toggledFavorites(list: readonly string[], code: string): string[] {
  return list.includes(code) ? list.filter((entry) => entry !== code) : [...list, code];
}

let toldUnreadable = false;

export function useFavoriteTables() {
  load().catch((error: unknown) => {
    if (toldUnreadable) return;
    toldUnreadable = true;
    console.error('[favorites] cannot read the favourites', errorToText(error));
    void unreadable(error);
  });

  function isFavorite(code: string): boolean {
    return favorites.value.includes(code);
  }

  async function toggleFavorite(code: string): Promise<void> {
    try {
      await load();
    } catch (error) {
      await unreadable(error);
      return;
    }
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
  toldUnreadable = false;
}
