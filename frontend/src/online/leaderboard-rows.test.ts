import { afterEach, describe, expect, it } from 'vitest';
import { setI18nLocale } from '../i18n';
import {
  buildCompactRows,
  clampPageSize,
  formatLeaderboardScore,
  LruCache,
  pagePivot,
  selectPage,
  type DisplayRow,
  type LeaderboardRecord,
} from './leaderboard-rows';

const record = (rank: number): LeaderboardRecord => ({
  owner_id: `u${String(rank)}`,
  username: `player ${String(rank)}`,
  score: 1000 - rank,
  rank,
});
const ranks = (from: number, to: number) =>
  Array.from({ length: to - from + 1 }, (_, i) => record(from + i));

// "1 2 3 … 18 19 *20": ranks, an ellipsis, the own row marked.
function shape(rows: DisplayRow[]): string {
  return rows
    .map((row) => {
      if (row.kind === 'ellipsis') return '…';
      if (row.kind === 'unranked_player') return `?${row.username}`;
      return `${row.isCurrentPlayer ? '*' : ''}${String(row.record.rank)}`;
    })
    .join(' ');
}

describe('compact rows', () => {
  const cases: {
    name: string;
    top: LeaderboardRecord[];
    around: LeaderboardRecord[];
    owner: string | null;
    rows: string;
  }[] = [
    {
      name: 'player ranked 5 among 9',
      top: ranks(1, 7),
      around: ranks(3, 7),
      owner: 'u5',
      rows: '1 2 3 4 *5 6 7',
    },
    {
      name: 'player ranked 20',
      top: ranks(1, 7),
      around: ranks(18, 22),
      owner: 'u20',
      rows: '1 2 3 … 18 19 *20',
    },
    {
      name: 'player not ranked',
      top: ranks(1, 7),
      around: [],
      owner: 'me',
      rows: '1 2 3 4 5 … ?Moi',
    },
    {
      name: 'player ranked 9, next to the top',
      top: ranks(1, 7),
      around: ranks(7, 11),
      owner: 'u9',
      rows: '1 2 3 … 7 8 *9',
    },
    {
      name: 'player ranked 2 with records missing after the top three',
      top: [...ranks(1, 3), record(6), record(7)],
      around: ranks(1, 3),
      owner: 'u2',
      rows: '1 *2 3 … 6 7',
    },
    {
      name: 'top list unsorted',
      top: [record(3), record(1), record(2)],
      around: [],
      owner: null,
      rows: '1 2 3 … ?Moi',
    },
  ];
  for (const c of cases) {
    it(`gives ${c.rows} for a ${c.name}`, () => {
      expect(shape(buildCompactRows(c.top, c.around, c.owner, 'Moi'))).toBe(c.rows);
    });
  }

  it('gives the ellipsis and the unranked row for a board without records', () => {
    expect(buildCompactRows([], [], 'me', 'Moi')).toEqual([
      { kind: 'ellipsis' },
      { kind: 'unranked_player', username: 'Moi' },
    ]);
  });

  it('never gives more than seven rows', () => {
    expect(buildCompactRows(ranks(1, 20), ranks(1, 20), 'u6', 'x')).toHaveLength(7);
  });
});

describe('page selection', () => {
  it('keeps one record per rank of the page and sees a next page', () => {
    const selection = selectPage([...ranks(15, 35), record(22)], 2, 10);
    expect(selection.rows.map((r) => r.rank)).toEqual(ranks(21, 30).map((r) => r.rank));
    expect(selection.hasNext).toBe(true);
    expect(selection.complete).toBe(true);
  });

  const completeness = [
    { name: 'a last page shorter than the size', records: ranks(21, 24), page: 2, complete: true },
    { name: 'a page missing its first ranks', records: ranks(25, 35), page: 2, complete: false },
    {
      name: 'a hole inside the page',
      records: [...ranks(21, 24), ...ranks(26, 31)],
      page: 2,
      complete: false,
    },
    { name: 'no records', records: [], page: 0, complete: false },
  ];
  for (const c of completeness) {
    it(`counts ${c.name} as ${c.complete ? 'complete' : 'incomplete'}`, () => {
      expect(selectPage(c.records, c.page, 10).complete).toBe(c.complete);
    });
  }

  it('takes as pivot the record nearest the middle of the page, the first on a tie', () => {
    expect(pagePivot(ranks(1, 40), 2, 10)?.rank).toBe(25);
    expect(pagePivot([record(21), record(30)], 2, 10)?.rank).toBe(21);
    expect(pagePivot(ranks(1, 5), 2, 10)).toBeNull();
  });

  const sizes = [
    { given: 0, size: 1 },
    { given: 80, size: 49 },
    { given: 7.8, size: 7 },
    { given: undefined, size: 10 },
    { given: Number.NaN, size: 10 },
  ];
  for (const { given, size } of sizes) {
    it(`takes a page size of ${String(given)} as ${String(size)}`, () => {
      expect(clampPageSize(given)).toBe(size);
    });
  }
});

describe('LruCache', () => {
  it('removes the least recently written entry at the 201st', () => {
    const cache = new LruCache<number>(200);
    for (let i = 0; i < 200; i += 1) cache.set(`k${String(i)}`, i);
    cache.get('k0');
    cache.set('k1', 1);
    cache.set('k200', 200);
    expect(cache.size).toBe(200);
    expect(cache.has('k0')).toBe(false);
    expect(cache.has('k1')).toBe(true);
    expect(cache.has('k2')).toBe(true);
  });
});

describe('score format', () => {
  afterEach(() => {
    setI18nLocale('fr');
  });

  it('puts dots between thousands in English and narrow spaces in French', () => {
    setI18nLocale('en');
    expect(formatLeaderboardScore(1234567)).toBe('1.234.567');
    setI18nLocale('fr');
    expect(formatLeaderboardScore(1234567)).toBe('1\u202f234\u202f567');
  });
});
