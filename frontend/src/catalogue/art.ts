// Which picture a view shows for a table, from the catalogue's art or the installed logo.
import { djb2Base36 } from '../lib/short-hash';
import { isMediaUrl, mediaVariantUrl } from './media-urls';

export { djb2Base36 };

export type ArtKind = 'poster' | 'banner' | 'hero' | 'cover' | 'logo';

export interface ArtSources {
  poster: string | null;
  banner: string | null;
  hero: string | null;
  cover: string | null;
  logo: string | null;
}

export const emptyArt = (): ArtSources => ({
  poster: null,
  banner: null,
  hero: null,
  cover: null,
  logo: null,
});

const fallbackOrder: Record<ArtKind, readonly ArtKind[]> = {
  poster: ['poster', 'logo'],
  banner: ['banner', 'hero', 'cover', 'logo'],
  hero: ['hero', 'banner', 'cover', 'logo'],
  cover: ['cover', 'hero', 'banner', 'logo'],
  logo: ['logo'],
};

const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);

export function artSourcesOf(game: Partial<Record<ArtKind, unknown>> | null | undefined) {
  if (game === null || game === undefined) return emptyArt();
  return {
    poster: text(game.poster),
    banner: text(game.banner),
    hero: text(game.hero),
    cover: text(game.cover),
    logo: text(game.logo),
  } satisfies ArtSources;
}

export interface PickedArt {
  kind: ArtKind;
  url: string;
}

export function pickArt(sources: ArtSources, kind: ArtKind): PickedArt | null {
  for (const candidate of fallbackOrder[kind]) {
    const url = sources[candidate]?.trim() ?? '';
    if (url !== '') return { kind: candidate, url };
  }
  return null;
}

// The page backdrop never shows a logo.
export function heroArtOf(sources: ArtSources): PickedArt | null {
  const picked = pickArt(sources, 'hero');
  return picked === null || picked.kind === 'logo' ? null : picked;
}

// A logo is shown at 256 pixels wide.
export function displayUrlOf(picked: PickedArt): string {
  return picked.kind === 'logo' && isMediaUrl(picked.url)
    ? mediaVariantUrl(picked.url, 'w256')
    : picked.url;
}

// A new URL for the same table makes a new cache file.
export function artCacheKey(code: string, picked: PickedArt): { kind: string; code: string } {
  return { kind: `table-${picked.kind}`, code: `${code}-${djb2Base36(picked.url)}` };
}
