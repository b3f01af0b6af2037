// The catalogue as the console views read it: the tables that have a code, sorted by name,
// their brands, and the art each surface shows.
import { computed } from 'vue';
import { useCatalogTables, type CatalogueGame } from '..';
import { useAppState } from '../../app-state/app-state';
import {
  coverOf,
  expandedArtOf,
  heroArtOf,
  logoOf,
  portraitArtOf,
  type ArtChoice,
} from './art-choice';

export function catalogueBrands(games: readonly CatalogueGame[]): string[] {
  const names = new Set<string>();
  for (const game of games) {
    const name = game.brand?.name.trim() ?? '';
    if (name !== '') names.add(name);
  }
  return [...names].sort((a, b) => a.localeCompare(b));
}

export function useConsoleCatalog() {
  const catalogue = useCatalogTables();
  const appState = useAppState();

  const games = computed(() => catalogue.games.value.filter((game) => Boolean(game.code)));
  const byCode = catalogue.byCode;
  const brands = computed(() => catalogueBrands(games.value));
  const entry = (code: string) => byCode.value.get(code);

  return {
    games,
    byCode,
    brands,
    isLoading: catalogue.isLoading,
    isInstalled: (code: string) =>
      appState.installationManifest.some((table) => table.code === code),
    coverFor: (code: string): string | null => coverOf(entry(code)),
    portraitArtFor: (code: string): ArtChoice => portraitArtOf(entry(code)),
    heroArtFor: (code: string): ArtChoice => heroArtOf(entry(code)),
    expandedArtFor: (code: string): ArtChoice => expandedArtOf(entry(code)),
    logoFor: (code: string, fallback?: string | null): string | null =>
      logoOf(entry(code), fallback),
  };
}
