// What the console table page shows of one table, from its catalogue entry, its details and
// its installation record, and which actions it offers.
import { mediaVariantUrl, type CatalogueGame } from '../../catalogue';
import type { InstalledTable } from '../../app-state/installation-manifest';
import { tableTitle, type TableTitle } from '../table-title';

interface TableShown extends TableTitle {
  logo: string | null;
  author: string | null;
  description: string;
  heroArt: string | null;
  screenshots: string[];
}

type CatalogueEntry = Pick<
  CatalogueGame,
  'name' | 'brand' | 'releaseYear' | 'logo' | 'description' | 'banner' | 'cover'
>;
type InstalledEntry = Pick<InstalledTable, 'name' | 'brand' | 'year' | 'image' | 'tableAuthor'>;

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');
const present = (value: unknown): string | null => text(value) || null;
const addresses = (value: unknown): string[] =>
  Array.isArray(value) ? value.map(text).filter((url) => url !== '') : [];

const ogOf = (url: string | null): string | null =>
  url === null ? null : mediaVariantUrl(url, 'og') || null;

export function tableShown(
  code: string,
  catalogue: CatalogueEntry | null | undefined,
  detailed: Record<string, unknown>,
  installed: InstalledEntry | null | undefined,
): TableShown {
  const large = addresses(detailed['screenshotUrlsLarge']);
  const shots = large.length > 0 ? large : addresses(detailed['screenshotUrls']);
  return {
    ...tableTitle(code, catalogue, installed),
    logo: present(catalogue?.logo) ?? present(installed?.image),
    author: present(installed?.tableAuthor),
    description: text(detailed['description']) || text(catalogue?.description),
    heroArt:
      present(detailed['banner']) ??
      present(catalogue?.banner) ??
      ogOf(present(detailed['cover'])) ??
      ogOf(present(catalogue?.cover)),
    screenshots: shots.map((url) => mediaVariantUrl(url, 'og') || url),
  };
}

export type TableActionKey = 'play' | 'install' | 'join' | 'playTournament' | 'uninstall';

export interface TableAction {
  key: TableActionKey;
  disabled: boolean;
}

export interface TableActionState {
  installed: boolean;
  inCatalogue: boolean;
  installing: boolean;
  gameBusy: boolean;
  tournament: { joined: boolean } | null;
  participating: boolean;
  uninstalling: boolean;
}

export function tableActions(state: TableActionState): TableAction[] {
  const actions: TableAction[] = [];
  if (state.installed) actions.push({ key: 'play', disabled: state.gameBusy });
  else actions.push({ key: 'install', disabled: !state.inCatalogue || state.installing });
  if (state.tournament !== null && !state.tournament.joined)
    actions.push({ key: 'join', disabled: state.participating });
  else if (state.tournament !== null && state.installed)
    actions.push({ key: 'playTournament', disabled: state.gameBusy });
  if (state.installed) actions.push({ key: 'uninstall', disabled: state.uninstalling });
  return actions;
}

// The X page action: uninstall when installed, install when only the catalogue knows it.
export function pageAction(
  installed: boolean,
  inCatalogue: boolean,
): 'install' | 'uninstall' | null {
  if (installed) return 'uninstall';
  return inCatalogue ? 'install' : null;
}

// The viewer moves within the pictures, without wrapping; null at either end.
export function viewerStep(index: number, count: number, by: -1 | 1): number | null {
  const next = index + by;
  return next < 0 || next >= count ? null : next;
}
