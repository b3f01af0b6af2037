// The name, brand and year both faces of the table page show: the catalogue's, else the
// installed table's; the name falls back to the table's code.
import type { CatalogueGame } from '../catalogue';
import type { InstalledTable } from '../app-state/installation-manifest';

export interface TableTitle {
  name: string;
  brand: string;
  year: string;
}

type CatalogueTitle = Pick<CatalogueGame, 'name' | 'brand' | 'releaseYear'>;
type InstalledTitle = Pick<InstalledTable, 'name' | 'brand' | 'year'>;

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

export function tableTitle(
  code: string,
  catalogue: CatalogueTitle | null | undefined,
  installed: InstalledTitle | null | undefined,
): TableTitle {
  return {
    name: text(catalogue?.name) || text(installed?.name) || code,
    brand: text(catalogue?.brand?.name) || text(installed?.brand),
    year: catalogue?.releaseYear != null ? String(catalogue.releaseYear) : text(installed?.year),
  };
}
