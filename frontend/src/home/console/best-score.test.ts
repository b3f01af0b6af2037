import { QueryClient } from '@tanstack/vue-query';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref, type EffectScope } from 'vue';
import type { LeaderboardRecord } from '../../online';
import { bestScoreDelayMs, bestScoreKey, ownScore, useHomeBestScore } from './best-score';

const player = 'me';

describe('the own score in the records around the player', () => {
  it.each([
    {
      what: 'a ranked own record',
      records: [{ owner_id: player, rank: 4, score: 9000 }],
      score: 9000,
    },
    {
      what: 'the own record among others',
      records: [
        { owner_id: 'x', rank: 3, score: 12000 },
        { owner_id: player, rank: 4, score: 9000 },
      ],
      score: 9000,
    },
    { what: 'a ranked record without a score', records: [{ owner_id: player, rank: 1 }], score: 0 },
    {
      what: 'an own record of rank 0',
      records: [{ owner_id: player, rank: 0, score: 50 }],
      score: null,
    },
    { what: 'only other players', records: [{ owner_id: 'x', rank: 1, score: 5 }], score: null },
    { what: 'no record', records: [], score: null },
  ] satisfies { what: string; records: LeaderboardRecord[]; score: number | null }[])(
    'gives $score for $what',
    ({ records, score }) => {
      expect(ownScore(records, player)).toBe(score);
    },
  );
});

describe('the best score of the focused table', () => {
  let client: QueryClient;
  let scope: EffectScope;
  const code = ref<string | null>(null);
  const who = ref<string | null>(player);
  const fetchRecords = vi.fn((table: string, owner: string) =>
    Promise.resolve<LeaderboardRecord[]>([
      { owner_id: owner, rank: 2, score: table.length * 1000 },
    ]),
  );

  function start() {
    scope = effectScope();
    const used = scope.run(() =>
      useHomeBestScore({
        code: () => code.value,
        player: () => who.value,
        fetchRecords,
        client,
      }),
    );
    if (used === undefined) throw new Error('no scope');
    return used;
  }

  async function settle(ms = 0): Promise<void> {
    await vi.advanceTimersByTimeAsync(ms);
    await nextTick();
  }

  beforeEach(() => {
    vi.useFakeTimers();
    client = new QueryClient();
    code.value = null;
    who.value = player;
    fetchRecords.mockClear();
  });
  afterEach(() => {
    scope.stop();
    client.clear();
    vi.useRealTimers();
  });

  it('asks once, for the table where ten quick moves rest, after the wait', async () => {
    const { best } = start();
    for (let i = 0; i < 10; i += 1) {
      code.value = `table-${String(i)}`;
      await settle(bestScoreDelayMs - 50);
    }
    expect(fetchRecords).not.toHaveBeenCalled();
    expect(best.value).toEqual({ status: 'pending' });
    await settle(49);
    expect(fetchRecords).not.toHaveBeenCalled();
    await settle(1);
    expect(fetchRecords).toHaveBeenCalledTimes(1);
    expect(fetchRecords).toHaveBeenCalledWith('table-9', player, 5);
    await settle();
    expect(best.value).toEqual({ status: 'known', score: 7000 });
    expect(client.getQueryData(bestScoreKey(player, 'table-9'))).toEqual({ score: 7000 });
  });

  it('shows a cached answer at once and asks nothing', async () => {
    const { best } = start();
    code.value = 'afm';
    await settle(bestScoreDelayMs);
    await settle();
    code.value = 'tz';
    await settle(bestScoreDelayMs);
    await settle();
    expect(fetchRecords).toHaveBeenCalledTimes(2);

    code.value = 'afm';
    await nextTick();
    expect(best.value).toEqual({ status: 'known', score: 3000 });
    await settle(bestScoreDelayMs * 4);
    expect(fetchRecords).toHaveBeenCalledTimes(2);
  });

  it('shows nothing while the answer is on its way, nor for the table left', async () => {
    let answer: (records: LeaderboardRecord[]) => void = () => undefined;
    fetchRecords.mockImplementationOnce(
      () => new Promise<LeaderboardRecord[]>((resolve) => (answer = resolve)),
    );
    const { best } = start();
    code.value = 'afm';
    await settle(bestScoreDelayMs);
    expect(fetchRecords).toHaveBeenCalledTimes(1);
    expect(best.value).toEqual({ status: 'pending' });
    answer([{ owner_id: 'x', rank: 1, score: 1 }]);
    await settle();
    expect(best.value).toEqual({ status: 'known', score: null });

    code.value = 'mm';
    await nextTick();
    expect(best.value).toEqual({ status: 'pending' });
  });

  it('asks again for another player, and not at all without one or without a table', async () => {
    start();
    code.value = 'afm';
    await settle(bestScoreDelayMs);
    who.value = 'other';
    await settle(bestScoreDelayMs);
    expect(fetchRecords.mock.calls.map((call) => call[1])).toEqual([player, 'other']);

    who.value = null;
    code.value = 'mm';
    await settle(bestScoreDelayMs * 2);
    who.value = player;
    code.value = null;
    await settle(bestScoreDelayMs * 2);
    expect(fetchRecords).toHaveBeenCalledTimes(2);
  });

  it('keeps a known answer 60 s, then asks again', async () => {
    start();
    code.value = 'afm';
    await settle(bestScoreDelayMs);
    code.value = 'mm';
    await settle(bestScoreDelayMs);
    await settle(61_000);
    code.value = 'afm';
    await settle(bestScoreDelayMs);
    expect(fetchRecords.mock.calls.map((call) => call[0])).toEqual(['afm', 'mm', 'afm']);
  });
});
