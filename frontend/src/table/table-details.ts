// A catalogue table's detailed entry (description, machine page, pictures), read once its
// catalogue id is known, for both faces of the table page; and what the desktop page shows
// of it, where the catalogue's own values stand in for missing ones.
import { useQuery } from '@tanstack/vue-query';
import { computed, toValue, type MaybeRefOrGetter } from 'vue';
import { api } from '../api/client';
import { isServicePicture } from '../api/picture-hosts';
import { queryClient } from '../api/query-client';
import { isRecord } from '../lib/is-record';
import { renderMarkdownOffThread, warmMarkdownRenderer } from '../ui/markdown-renderer';
import { warmOutsidePicture } from '../api/media-cache';
import {
  cachedCatalogue,
  mediaVariantUrl,
  warmBlurredArt,
  warmShownArt,
  type ArtSources,
} from '../catalogue';
import { readMyTableBestAhead } from '../online';
import type { BlurLook } from '../ui/blurred-picture';

// The detailed entry is the record itself or the record under data.
export function detailedRecord(reply: unknown): Record<string, unknown> {
  const body = isRecord(reply) && isRecord(reply['data']) ? reply['data'] : reply;
  return isRecord(body) ? body : {};
}

const detailedEntryQuery = (id: number) => api.queryOptions('v1.games.show', { params: { id } });

export function useDetailedEntry(gameId: MaybeRefOrGetter<number | null | undefined>) {
  // The description is Markdown: its worker warms up while the entry is fetched.
  warmMarkdownRenderer();
  const id = computed(() => toValue(gameId) ?? null);
  const query = useQuery(
    computed(() => ({ ...detailedEntryQuery(id.value ?? 0), enabled: id.value !== null })),
    queryClient,
  );
  return computed(() => detailedRecord(query.data.value));
}

// The side panel's 40-pixel blur of the hero drawn to the panel's height.
export const tableAsideBlur: BlurLook = { radius: 0.025, saturation: 1 };

// An entry read this long ago is not read again ahead of a click.
const aheadFreshMs = 30_000;

/**
 * What a table's page shows first, read while the pointer or the focus is on a way to it: its
 * detailed entry, the player's best, and the pictures its first frame draws, blurred where it
 * blurs them; then its description rendered and its first screenshot decoded. The page then
 * builds with them.
 */
export function prefetchTablePage(gameId: number, code: string, sources: ArtSources): void {
  warmMarkdownRenderer();
  // A failed read is left to the page, which reads again and says what failed.
  queryClient
    .query({ ...detailedEntryQuery(gameId), staleTime: aheadFreshMs })
    .then((reply) => {
      prepareDetails(tableDetailsOf(detailedRecord(reply), catalogueFallback(gameId)));
    })
    .catch(() => undefined);
  void readMyTableBestAhead(code);
  for (const kind of ['hero', 'logo'] as const) warmShownArt(code, sources, kind);
  // Its side panel and the page's backdrop.
  warmBlurredArt(code, sources, tableAsideBlur);
  warmBlurredArt(code, sources);
}

// What the page takes from the catalogue's row where the detailed entry lacks it.
function catalogueFallback(gameId: number): DetailsFallback {
  const row = cachedCatalogue().find((game) => game.id === gameId);
  return { description: row?.description ?? null };
}

function prepareDetails(details: TableDetails): void {
  void renderMarkdownOffThread(details.description);
  const shot = details.screenshots[0];
  if (shot !== undefined) warmOutsidePicture(screenshotKind, screenshotCard(shot));
}

// Screenshots are shown through the media cache, one variant per place: the first one large
// enough for the screenshots card, the others as thumbnails.
export const screenshotKind = 'screenshot';

export function screenshotCard(shot: TableScreenshot): string {
  return mediaVariantUrl(shot.url, 'og');
}

export function screenshotThumb(shot: TableScreenshot): string {
  return mediaVariantUrl(shot.url, 'w256');
}

export interface TableScreenshot {
  url: string;
  large: string;
}

interface TableDetails {
  description: string;
  machineDetailsUrl: string;
  screenshots: TableScreenshot[];
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const urls = (value: unknown) =>
  Array.isArray(value) ? value.map((url) => (typeof url === 'string' ? url.trim() : '')) : [];

interface DetailsFallback {
  description?: string | null;
  machineDetailsUrl?: string | null;
}

export function tableDetailsOf(
  record: Record<string, unknown>,
  fallback: DetailsFallback = {},
): TableDetails {
  const large = urls(record['screenshotUrlsLarge']);
  return {
    description: text(record['description']) || (fallback.description ?? ''),
    machineDetailsUrl: text(record['machineDetailsUrl']) || (fallback.machineDetailsUrl ?? ''),
    // Screenshots from elsewhere are not shown; a large one from elsewhere gives way to its
    // normal one.
    screenshots: urls(record['screenshotUrls'])
      .map((url, index) => {
        const big = large[index] ?? '';
        return { url, large: isServicePicture(big) ? big : url };
      })
      .filter((shot) => isServicePicture(shot.url)),
  };
}
