// Leaderboard rows: the compact list (top three, then the player's neighbourhood), the
// page selection of the paged view, its pivot, and the cache of shown rows.
import { currentLocaleCode } from '../i18n';

export interface LeaderboardRecord {
  owner_id?: string;
  username?: string;
  score?: number;
  rank?: number;
}

export type DisplayRow =
  | { kind: 'record'; record: LeaderboardRecord; isCurrentPlayer: boolean }
  | { kind: 'ellipsis' }
  | { kind: 'unranked_player'; username: string };

// A missing, zero or non-numeric rank is no rank.
export function rankOf(record: LeaderboardRecord | undefined): number | null {
  const rank = record?.rank;
  return typeof rank === 'number' && Number.isFinite(rank) && rank > 0 ? rank : null;
}

function byRank(records: readonly LeaderboardRecord[]): LeaderboardRecord[] {
  return records
    .filter((record) => rankOf(record) !== null)
    .sort((a, b) => (rankOf(a) ?? 0) - (rankOf(b) ?? 0));
}

const compactLimit = 7;

export function buildCompactRows(
  top: readonly LeaderboardRecord[],
  around: readonly LeaderboardRecord[],
  ownerId: string | null,
  username: string,
): DisplayRow[] {
  const topSorted = byRank(top);
  const aroundSorted = byRank(around);
  const row = (record: LeaderboardRecord): DisplayRow => ({
    kind: 'record',
    record,
    isCurrentPlayer: ownerId !== null && record.owner_id === ownerId,
  });
  const rows: DisplayRow[] = topSorted.slice(0, 3).map(row);
  const own =
    ownerId === null
      ? undefined
      : (aroundSorted.find((r) => r.owner_id === ownerId) ??
        topSorted.find((r) => r.owner_id === ownerId));
  const playerRank = rankOf(own);
  if (playerRank === null) {
    rows.push(...topSorted.slice(3, 5).map(row), { kind: 'ellipsis' });
    rows.push({ kind: 'unranked_player', username });
  } else if (playerRank <= compactLimit) {
    const rest = topSorted.filter((r) => {
      const rank = rankOf(r) ?? 0;
      return rank >= 4 && rank <= compactLimit;
    });
    const gap = (rankOf(rest[0]) ?? 4) > 4;
    if (gap) rows.push({ kind: 'ellipsis' });
    rows.push(...rest.slice(0, gap ? 3 : 4).map(row));
  } else {
    const firstThree = new Set(rows.map((r) => (r.kind === 'record' ? r.record : null)));
    const near = aroundSorted.filter((r) => {
      const rank = rankOf(r) ?? 0;
      const topOwners = topSorted.slice(0, 3).map((t) => t.owner_id);
      return (
        rank >= playerRank - 2 &&
        rank <= playerRank + 2 &&
        !firstThree.has(r) &&
        !topOwners.includes(r.owner_id)
      );
    });
    if (near.length > 0) {
      const gap = (rankOf(near[0]) ?? 0) > 4;
      if (gap) rows.push({ kind: 'ellipsis' });
      const size = gap ? 3 : 4;
      const index = near.findIndex((r) => r.owner_id === ownerId);
      const start = index < 0 ? 0 : Math.max(0, index - size + 1);
      rows.push(...near.slice(start, start + size).map(row));
    }
  }
  return rows.slice(0, compactLimit);
}

// A whole number of rows from 1 to 49, so that 2 x size + 1 stays within the server's
// limit of 100 records around an owner.
export function clampPageSize(size: number | undefined): number {
  if (size === undefined || !Number.isFinite(size)) return 10;
  return Math.min(49, Math.max(1, Math.trunc(size)));
}

interface PageSelection {
  rows: LeaderboardRecord[];
  hasNext: boolean;
  complete: boolean;
}

export function pageBounds(page: number, size: number): { first: number; last: number } {
  return { first: page * size + 1, last: (page + 1) * size };
}

export function selectPage(
  records: readonly LeaderboardRecord[],
  page: number,
  size: number,
): PageSelection {
  const { first, last } = pageBounds(page, size);
  const seen = new Map<number, LeaderboardRecord>();
  let lowest = Infinity;
  let highest = 0;
  let hasNext = false;
  for (const record of records) {
    const rank = rankOf(record);
    if (rank === null) continue;
    lowest = Math.min(lowest, rank);
    highest = Math.max(highest, rank);
    if (rank > last) hasNext = true;
    if (rank >= first && rank <= last && !seen.has(rank)) seen.set(rank, record);
  }
  const rows = Array.from(seen.values()).sort((a, b) => (rankOf(a) ?? 0) - (rankOf(b) ?? 0));
  const end = highest < last && !hasNext ? highest : last;
  const complete = rows.length > 0 && lowest <= first && rows.length === end - first + 1;
  return { rows, hasNext, complete };
}

// The record of the page nearest its middle; the first found wins a tie.
export function pagePivot(
  records: readonly LeaderboardRecord[],
  page: number,
  size: number,
): LeaderboardRecord | null {
  const { first, last } = pageBounds(page, size);
  const middle = (first + last) / 2;
  let best: LeaderboardRecord | null = null;
  let bestDistance = Infinity;
  for (const record of records) {
    const rank = rankOf(record);
    if (rank === null || !record.owner_id || rank < first || rank > last) continue;
    const distance = Math.abs(rank - middle);
    if (distance < bestDistance) {
      best = record;
      bestDistance = distance;
    }
  }
  return best;
}

// Writing an entry makes it the newest; past the limit the oldest written goes.
export class LruCache<V> {
  readonly #entries = new Map<string, V>();
  constructor(readonly limit: number) {}

  get(key: string): V | undefined {
    return this.#entries.get(key);
  }

  set(key: string, value: V): void {
    this.#entries.delete(key);
    this.#entries.set(key, value);
    while (this.#entries.size > this.limit) {
      const oldest = this.#entries.keys().next().value;
      if (oldest === undefined) break;
      this.#entries.delete(oldest);
    }
  }

  has(key: string): boolean {
    return this.#entries.has(key);
  }

  get size(): number {
    return this.#entries.size;
  }
}

// A whole number in the interface language with a dot between thousands.
export function formatLeaderboardScore(score: number | undefined): string {
  const value = typeof score === 'number' && Number.isFinite(score) ? Math.trunc(score) : 0;
  const locale = currentLocaleCode() === 'en' ? 'en-US' : 'fr-FR';
  return new Intl.NumberFormat(locale, { maximumFractionDigits: 0 })
    .format(value)
    .replace(/,/g, '.');
}
