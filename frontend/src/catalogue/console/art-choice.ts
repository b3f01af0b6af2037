// Which picture of a table each console surface shows, from its catalogue entry.
import { mediaVariantUrl } from '..';

interface ArtEntry {
  cover?: string | null;
  poster?: string | null;
  hero?: string | null;
  banner?: string | null;
  logo?: string | null;
}

// titled: the picture already shows the table's name.
export interface ArtChoice {
  cover: string | null;
  titled: boolean;
}

const present = (value: string | null | undefined): string | null => {
  const text = value?.trim() ?? '';
  return text === '' ? null : text;
};

export function coverOf(entry: ArtEntry | undefined): string | null {
  const cover = present(entry?.cover);
  return cover === null ? null : mediaVariantUrl(cover, 'og');
}

export function portraitArtOf(entry: ArtEntry | undefined): ArtChoice {
  const poster = present(entry?.poster);
  if (poster !== null) return { cover: poster, titled: true };
  return { cover: coverOf(entry), titled: false };
}

export function heroArtOf(entry: ArtEntry | undefined): ArtChoice {
  const hero = present(entry?.hero) ?? present(entry?.banner);
  if (hero !== null) return { cover: hero, titled: true };
  return { cover: coverOf(entry), titled: false };
}

export function expandedArtOf(entry: ArtEntry | undefined): ArtChoice {
  const hero = present(entry?.hero);
  if (hero !== null) return { cover: hero, titled: true };
  return portraitArtOf(entry);
}

export function logoOf(entry: ArtEntry | undefined, fallback?: string | null): string | null {
  return present(entry?.logo) ?? present(fallback) ?? null;
}
