// A table's hero blurred behind a page, and the same blur made ahead of the page.
import { warmBlurred, type BlurLook } from '../ui/blurred-picture';
import type { ArtSources } from './art';
import { shownArtAddress } from './use-shown-art';

// The page backdrop's softness: 40 pixels across a 1 366-pixel window, a little more vivid.
export const backdropLook: BlurLook = { radius: 0.03, saturation: 1.4 };

// Caches and blurs ahead the hero that BlurredTableArt would show for these.
export function warmBlurredArt(code: string, sources: ArtSources, look = backdropLook): void {
  void shownArtAddress(code, sources, 'hero').then((src) => {
    warmBlurred(src, look);
  });
}
