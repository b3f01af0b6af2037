// The catalogue of tables, shared by every view through one cached query.
import { useQuery } from '@tanstack/vue-query';
import { computed } from 'vue';
import { api } from '../api/client';
import { queryClient } from '../api/query-client';
import { useAppState } from '../app-state/app-state';
import { artSourcesOf, emptyArt, type ArtSources } from './art';

export interface CatalogueGame {
  id: number;
  code: string | null;
  name: string;
  brand: { name: string } | null;
  releaseYear: number | null;
  createdAt: string | null;
  description: string | null;
  poster: string | null;
  banner: string | null;
  hero: string | null;
  cover: string | null;
  logo: string | null;
}

// The reply is the list itself or the list under data; rows without a name are dropped.
export function catalogueRows(reply: unknown): CatalogueGame[] {
  const list = Array.isArray(reply) ? reply : (reply as { data?: unknown } | null)?.data;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (row): row is CatalogueGame =>
      typeof row === 'object' &&
      row !== null &&
      typeof (row as { name?: unknown }).name === 'string',
  );
}

// The rows in the order every view lists them: by name.
function catalogueByName(reply: unknown): CatalogueGame[] {
  return catalogueRows(reply).sort((a, b) => a.name.localeCompare(b.name));
}

const catalogueQuery = () => api.queryOptions('v1.games.with_release');

// The catalogue as the page's query cache holds it now (empty before its first answer), for
// what is read ahead of a click.
// The catalogue fetched into the shared cache ahead of the pages that show it.
export function prefetchCatalogue(): Promise<void> {
  return queryClient.query(catalogueQuery()).then(
    () => undefined,
    () => undefined,
  );
}

export function cachedCatalogue(): CatalogueGame[] {
  return catalogueByName(queryClient.getQueryData(catalogueQuery().queryKey));
}

// One record of art per catalogue row (the query's rows are replaced, never changed), so that
// a page drawn again hands its cards the same sources and Vue leaves the cards alone.
const rowArt = new WeakMap<CatalogueGame, ArtSources>();
const noArt: ArtSources = Object.freeze(emptyArt());
function artOfRow(game: CatalogueGame): ArtSources {
  let art = rowArt.get(game);
  if (art === undefined) {
    art = Object.freeze(artSourcesOf(game));
    rowArt.set(game, art);
  }
  return art;
}

export function useCatalogTables() {
  const appState = useAppState();
  // The page's one query cache, also where no view installed it (tests, bare mounts).
  const query = useQuery(catalogueQuery(), queryClient);

  const games = computed(() => catalogueByName(query.data.value));
  const byCode = computed(() => {
    const map = new Map<string, CatalogueGame>();
    for (const game of games.value) if (game.code) map.set(game.code, game);
    return map;
  });
  const installedCodes = computed(
    () => new Set(appState.installationManifest.map((table) => table.code)),
  );

  function artFor(code: string | null | undefined): ArtSources {
    if (!code) return noArt;
    const game = byCode.value.get(code);
    if (game !== undefined) return artOfRow(game);
    const installed = appState.installationManifest.find((table) => table.code === code);
    if (installed !== undefined) return { ...emptyArt(), logo: installed.image || null };
    return noArt;
  }

  return {
    games,
    byCode,
    installedCodes,
    artFor,
    isLoading: query.isLoading,
    isPending: query.isPending,
  };
}
