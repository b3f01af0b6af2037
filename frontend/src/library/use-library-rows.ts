// The installed tables as library rows, following the manifest, the catalogue, the
// favourites, the running tournaments and the last played table.
import { computed } from 'vue';
import { useCatalogTables } from '../catalogue';
import { useActiveTournaments } from '../competition';
import { useAppState } from '../app-state/app-state';
import { useFavoriteTables } from '../table';
import { buildLibraryRows } from './library-rules';

export function useLibraryRows() {
  const appState = useAppState();
  const catalogue = useCatalogTables();
  const tournaments = useActiveTournaments();
  const { favorites } = useFavoriteTables();

  const rows = computed(() => {
    const tournamentCodes = new Set(
      tournaments.tournaments.value.map((t) => t.game.code).filter((code) => code !== ''),
    );
    const sources = appState.installationManifest.map((table) => {
      const game = catalogue.byCode.value.get(table.code);
      return {
        code: table.code,
        name: game?.name || table.name || table.code,
        brand: table.brand || game?.brand?.name || '',
        year: table.year || (game?.releaseYear != null ? String(game.releaseYear) : ''),
      };
    });
    return buildLibraryRows(sources, {
      favorites: favorites.value,
      tournamentCodes,
      lastCode: appState.lastPlayedTableCode,
    });
  });

  return { rows, artFor: catalogue.artFor };
}
