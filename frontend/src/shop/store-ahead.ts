// What the store's first screen draws, made ready while the pointer or the focus is on a way
// to it: the pictures of its featured card and of its two rows cached and decoded, and its
// backdrop blurred.
import { artSourcesOf, cachedCatalogue, warmBlurredArt, warmShownArt } from '../catalogue';
import { useActiveTournaments } from '../competition';
import { featuredPick, showcaseRows } from './store-filters';

export function readStoreAhead(): void {
  const games = cachedCatalogue();
  if (games.length === 0) return;
  const { forTable } = useActiveTournaments();
  const featured = featuredPick(games, forTable)?.game;
  if (featured?.code) {
    const sources = artSourcesOf(featured);
    warmShownArt(featured.code, sources, 'banner');
    warmBlurredArt(featured.code, sources);
  }
  const { newest, inTournament } = showcaseRows(games, forTable);
  for (const game of [...newest, ...inTournament])
    if (game.code) warmShownArt(game.code, artSourcesOf(game), 'poster');
}
