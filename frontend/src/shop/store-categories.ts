// The category filter of the console's store views.
import type { CatalogueGame } from '../catalogue';
import { gameMatches } from './store-filters';

const STORE_CATEGORIES = ['all', 'installed', 'tournament', 'new', 'brands'] as const;
export type StoreCategory = (typeof STORE_CATEGORIES)[number];

export function isStoreCategory(value: unknown): value is StoreCategory {
  return typeof value === 'string' && (STORE_CATEGORIES as readonly string[]).includes(value);
}

interface CategoryOptions {
  category: StoreCategory;
  query?: string;
  isInstalled: (code: string) => boolean;
  tournamentCodes: ReadonlySet<string>;
  recentCodes: readonly string[];
  brand?: string | null;
}

export function filterByCategory(
  games: readonly CatalogueGame[],
  options: CategoryOptions,
): CatalogueGame[] {
  const code = (game: CatalogueGame) => game.code ?? '';
  let kept: CatalogueGame[];
  switch (options.category) {
    case 'installed':
      kept = games.filter((game) => code(game) !== '' && options.isInstalled(code(game)));
      break;
    case 'tournament':
      kept = games.filter((game) => options.tournamentCodes.has(code(game)));
      break;
    case 'new': {
      const byCode = new Map(games.filter((g) => code(g) !== '').map((g) => [code(g), g]));
      kept = options.recentCodes.flatMap((recent) => byCode.get(recent) ?? []);
      break;
    }
    case 'brands': {
      // Names are compared trimmed, as the manufacturer tiles count them.
      const brand = options.brand?.trim() ?? '';
      kept = brand ? games.filter((game) => game.brand?.name.trim() === brand) : [...games];
      break;
    }
    default:
      kept = [...games];
  }
  return kept.filter((game) => gameMatches(game, options.query ?? ''));
}
