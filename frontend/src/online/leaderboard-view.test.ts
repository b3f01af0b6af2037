// The leaderboard reads, the paged view and the table component against the fake server.
import { resetMediaCacheForTests } from '../api/media-cache';
import { stubEmptyMediaShell } from '../test/media-shell';
import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';
import type { FakeGameServer } from '../../../e2e/fake-game-server.mjs';
import { i18n, setI18nLocale } from '../i18n';
import { waitUntil } from '../test/wait';
import { holdMotionWhile, startMotion } from '../ui/motion';
import { apiBaseUrl } from '../api/headers';
import { useAvatars } from './avatars';
import NakamaSoloLeaderboard from './NakamaSoloLeaderboard.vue';
import { useNakamaState } from './nakama-state';
import { startOnlineTest, withSetup, type OnlineTest } from './test-support';
import { invalidateMyTableBest, readMyTableBestAhead, useMyTableBest } from './use-my-table-best';
import { useSoloLeaderboardData, type SoloLeaderboardOptions } from './use-solo-leaderboard-data';

let online: OnlineTest;
let fake: FakeGameServer;
let me: string;

// count players on the board, the player at rank mine (none: unranked).
function fillBoard(id: string, count: number, mine: number | null): void {
  for (let rank = 1; rank <= count; rank += 1) {
    const owner = rank === mine ? me : `owner-${String(rank)}`;
    const name = rank === mine ? 'Élodie Fèvre' : `Joueur ${String(rank)}`;
    fake.writeRecord(id, owner, 100_000 - rank * 100, name);
  }
}

function mountData(options: SoloLeaderboardOptions) {
  const { result, unmount } = withSetup(() => useSoloLeaderboardData(options));
  return { data: result, wrapper: { unmount } };
}

const ranksShown = (data: ReturnType<typeof useSoloLeaderboardData>) =>
  data.displayRows.value.map((row) =>
    row.kind === 'record' ? row.record.rank : row.kind === 'ellipsis' ? '…' : '?',
  );

beforeEach(async () => {
  online = await startOnlineTest();
  fake = online.fake;
  const store = useNakamaState();
  await store.startConnection();
  me = store.nakamaUserId ?? '';
});

afterEach(async () => {
  setI18nLocale('fr');
  await online.close();
});

describe('useSoloLeaderboardData', () => {
  it('opens on the player’s page and pages through the board with pivot reads', async () => {
    fillBoard('global_afm', 40, 25);
    const { data, wrapper } = mountData({ gameCode: 'afm', variant: 'around', pageSize: 10 });
    expect(await waitUntil(() => data.displayRows.value.length === 10)).toBe(true);
    expect(data.page.value).toBe(2);
    expect(data.pageRanks.value).toEqual({ first: 21, last: 30 });
    expect(data.canGoToPlayer.value).toBe(false);
    const own = data.displayRows.value.find((r) => r.kind === 'record' && r.isCurrentPlayer);
    expect(own?.kind === 'record' ? own.record.rank : null).toBe(25);

    await data.goNext();
    expect(data.page.value).toBe(3);
    expect(data.pageRanks.value).toEqual({ first: 31, last: 40 });
    expect(data.canGoNext.value).toBe(false);
    expect(data.canGoToPlayer.value).toBe(true);

    await data.goToTop();
    expect(data.page.value).toBe(0);
    expect(data.pageRanks.value).toEqual({ first: 1, last: 10 });

    await data.goNext();
    expect(data.page.value).toBe(1);
    expect(data.pageRanks.value).toEqual({ first: 11, last: 20 });

    await data.goToPlayer();
    expect(data.page.value).toBe(2);
    wrapper.unmount();
  });

  it('shows page 0 and the unranked row for a player without a record', async () => {
    fillBoard('tournament_t1', 12, null);
    const { data } = mountData({
      leaderboardId: 'tournament_t1',
      gameCode: 'afm',
      variant: 'around',
      pageSize: 5,
    });
    expect(await waitUntil(() => data.displayRows.value.length === 6)).toBe(true);
    expect(ranksShown(data)).toEqual([1, 2, 3, 4, 5, '?']);
    expect(data.canGoToPlayer.value).toBe(false);
    expect(data.canGoNext.value).toBe(true);
  });

  it('builds the compact rows from the top seven and the five around the player', async () => {
    fillBoard('global_afm', 30, 20);
    const { data } = mountData({ gameCode: 'afm' });
    expect(await waitUntil(() => data.displayRows.value.length === 7)).toBe(true);
    expect(ranksShown(data)).toEqual([1, 2, 3, '…', 18, 19, 20]);
  });

  it('never lets a slow earlier answer overwrite a newer one', async () => {
    fillBoard('global_afm', 3, 1);
    fillBoard('global_mm', 5, 5);
    fake.failNext(`GET /v2/leaderboard/global_afm`, { delayMs: 300 });
    const code = ref('afm');
    const { data } = mountData({ gameCode: code });
    await nextTick();
    code.value = 'mm';
    expect(await waitUntil(() => data.displayRows.value.length === 5)).toBe(true);
    const afmAnswered = () =>
      fake.requests.filter((r) => r.path === '/v2/leaderboard/global_afm').length === 1;
    expect(await waitUntil(afmAnswered)).toBe(true);
    // Long enough for the delayed answer to come back and be dropped.
    expect(await waitUntil(() => !data.isLoading.value)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 400));
    expect(ranksShown(data)).toEqual([1, 2, 3, 4, 5]);
  });

  it('shows the cached rows at once for a view opened again', async () => {
    fillBoard('global_afm', 8, 2);
    const first = mountData({ gameCode: 'afm', variant: 'around', pageSize: 4 });
    expect(await waitUntil(() => first.data.displayRows.value.length === 4)).toBe(true);
    first.wrapper.unmount();
    const second = mountData({ gameCode: 'afm', variant: 'around', pageSize: 4 });
    expect(second.data.isLoading.value).toBe(false);
    expect(ranksShown(second.data)).toEqual([1, 2, 3, 4]);
  });

  it('skips a refresh while a request runs', async () => {
    fillBoard('global_afm', 3, 1);
    const { data } = mountData({ gameCode: 'afm' });
    expect(await waitUntil(() => data.displayRows.value.length === 3)).toBe(true);
    const reads = () => fake.requests.filter((r) => r.path.startsWith('/v2/leaderboard/')).length;
    const before = reads();
    fake.failNext('GET /v2/leaderboard/global_afm', { delayMs: 100 });
    const running = data.refresh();
    await data.refresh();
    await running;
    expect(reads()).toBe(before + 2);
  });

  it('polls while the page is seen and not while a game runs, then again after it', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('visible');
    const stopMotion = startMotion(document);
    const game = ref(false);
    const endHold = holdMotionWhile(() => game.value);
    try {
      fillBoard('global_afm', 3, 1);
      const { data } = mountData({ gameCode: 'afm', pollMs: 1000 });
      expect(await waitUntil(() => data.displayRows.value.length === 3)).toBe(true);
      // A tick's refresh asks for the top rows at once, before its first answer.
      const topReads = vi.spyOn(useNakamaState(), 'getLeaderboardRecordsById');
      const settled = async () => {
        await Promise.allSettled(topReads.mock.results.map((r) => r.value as Promise<unknown>));
        await flushPromises();
      };
      vi.advanceTimersByTime(1000);
      expect(topReads).toHaveBeenCalledTimes(1);
      await settled();

      game.value = true;
      await nextTick();
      vi.advanceTimersByTime(10_000);
      expect(topReads).toHaveBeenCalledTimes(1);

      game.value = false;
      await nextTick();
      vi.advanceTimersByTime(1000);
      expect(topReads).toHaveBeenCalledTimes(2);
      await settled();
    } finally {
      endHold();
      stopMotion();
      vi.restoreAllMocks();
      vi.useRealTimers();
    }
  });

  it('gives nothing without a connection', async () => {
    useNakamaState().closeConnection();
    fillBoard('global_afm', 3, 1);
    const { data } = mountData({ gameCode: 'afm' });
    await waitUntil(() => !data.isLoading.value);
    expect(data.displayRows.value).toEqual([]);
  });
});

describe('NakamaSoloLeaderboard', () => {
  const cases = [
    {
      name: 'a ranked player near the top',
      count: 5,
      mine: 2,
      rows: [
        '1|Joueur 1|99.900',
        '2|Élodie Fèvre|99.800',
        '3|Joueur 3|99.700',
        '4|Joueur 4|99.600',
        '5|Joueur 5|99.500',
      ],
      current: 1,
    },
    {
      name: 'an unranked player',
      count: 6,
      mine: null,
      rows: [
        '1|Joueur 1|99.900',
        '2|Joueur 2|99.800',
        '3|Joueur 3|99.700',
        '4|Joueur 4|99.600',
        '5|Joueur 5|99.500',
        '...',
        '—|Élodie Fèvre|Not ranked',
      ],
      current: -1,
    },
    {
      name: 'an empty board',
      count: 0,
      mine: null,
      rows: ['...', '—|Élodie Fèvre|Not ranked'],
      current: -1,
    },
  ];
  for (const c of cases) {
    it(`shows the rows of ${c.name}`, async () => {
      setI18nLocale('en');
      resetMediaCacheForTests();
      const downloads = stubEmptyMediaShell();
      fillBoard('global_afm', c.count, c.mine);
      // Each record row shows its player's picture.
      for (let rank = 1; rank <= c.count; rank += 1)
        useAvatars().prime(`owner-${String(rank)}`, `${apiBaseUrl()}/media/p${String(rank)}.png`);
      const wrapper = mount(NakamaSoloLeaderboard, {
        props: { gameCode: 'afm' },
        global: { plugins: [i18n] },
      });
      expect(await waitUntil(() => wrapper.findAll('tbody tr').length === c.rows.length)).toBe(
        true,
      );
      await nextTick();
      const rows = wrapper.findAll('tbody tr').map((tr) => {
        const cells = tr.findAll('td');
        const name = tr.find('[data-name]');
        if (!name.exists()) return cells.map((td) => td.text()).join('|');
        return [cells[0]?.text(), name.text(), cells[2]?.text()].join('|');
      });
      expect(rows).toEqual(c.rows);
      const current = wrapper
        .findAll('tbody tr')
        .findIndex((tr) => tr.attributes('data-current') === 'true');
      expect(current).toBe(c.current);
      await flushPromises();
      // Each from its copy in the media cache, fetched from its player's address.
      const pictures = wrapper.findAll('tbody tr[data-row="record"]').map((tr) => {
        const picture = tr.find('img');
        return picture.exists() && /^tavrix-asset:.*avatar-/.test(picture.attributes('src') ?? '');
      });
      const names = wrapper
        .findAll('tbody tr[data-row="record"]')
        .map((tr) => tr.find('[data-name]').text());
      expect(pictures).toEqual(names.map((name) => name.startsWith('Joueur ')));
      expect([...downloads].sort()).toEqual(
        names
          .filter((name) => name.startsWith('Joueur '))
          .map((name) => `${apiBaseUrl()}/media/p${name.slice('Joueur '.length)}.png`)
          .sort(),
      );
      wrapper.unmount();
    });
  }

  it('isolates a reversing name in its row’s spoken label, as the program’s sentences do', async () => {
    setI18nLocale('en');
    fake.writeRecord('global_afm', 'owner-1', 99_900, '\u202Eeve');
    const wrapper = mount(NakamaSoloLeaderboard, {
      props: { gameCode: 'afm' },
      global: { plugins: [i18n] },
    });
    expect(await waitUntil(() => wrapper.find('tbody tr[data-row="record"]').exists())).toBe(true);
    expect(wrapper.get('tbody tr[data-row="record"]').attributes('aria-label')).toBe(
      '1, \u2068\u202Eeve\u2069, 99.900',
    );
    wrapper.unmount();
  });

  it('shows the empty text of its key for an empty board around the player', async () => {
    const wrapper = mount(NakamaSoloLeaderboard, {
      props: { gameCode: 'nothing', emptyKey: 'solo.leaderboardEmpty', variant: 'around' },
      global: { plugins: [i18n] },
    });
    expect(await waitUntil(() => wrapper.text().includes('Aucun score'))).toBe(true);
    wrapper.unmount();
  });
});

describe('useMyTableBest', () => {
  const mountBest = (code: string) => withSetup(() => useMyTableBest(code)).result;

  it('reads the player’s best once per table and shares it', async () => {
    setI18nLocale('en');
    fillBoard('global_afm', 12, 9);
    const a = mountBest('afm');
    const b = mountBest('afm');
    expect(a.state.value).toBe('loading');
    expect(await waitUntil(() => a.state.value === 'ranked')).toBe(true);
    expect(b.best.value).toEqual({ score: '99.100', rank: 9 });
    const reads = fake.requests.filter((r) => r.path === `/v2/leaderboard/global_afm/owner/${me}`);
    expect(reads).toHaveLength(1);

    // After a game the entry is read again.
    fake.writeRecord('global_afm', me, 200_000);
    invalidateMyTableBest(me, 'afm');
    expect(await waitUntil(() => a.best.value?.rank === 1)).toBe(true);
  });

  it('reads the player’s best ahead of the page, which then shows it at once', async () => {
    fillBoard('global_cv', 12, 3);
    await Promise.all([readMyTableBestAhead('cv'), readMyTableBestAhead('cv')]);
    const path = `/v2/leaderboard/global_cv/owner/${me}`;
    const best = mountBest('cv');
    expect(best.state.value).toBe('ranked');
    expect(best.best.value?.rank).toBe(3);
    expect(fake.requests.filter((r) => r.path === path)).toHaveLength(1);
  });

  it('reads the player’s best only once the socket is up, as when a start signs in before it connects', async () => {
    fillBoard('global_tz', 12, 4);
    const store = useNakamaState();
    // The session is there, the socket not.
    fake.refuseConnections(1_000);
    fake.dropSocket(me);
    expect(await waitUntil(() => !store.isConnected)).toBe(true);
    expect(store.nakamaUserId).toBe(me);
    expect(store.connectedUserId).toBeNull();
    const best = mountBest('tz');
    await flushPromises();
    expect(best.state.value).toBe('hidden');
    fake.refuseConnections(0);
    expect(await waitUntil(() => store.isConnected)).toBe(true);
    expect(await waitUntil(() => best.state.value === 'ranked')).toBe(true);
    expect(best.best.value?.rank).toBe(4);
  });

  it('is unranked without a record and hidden when the read fails', async () => {
    fillBoard('global_mm', 3, null);
    expect(await waitUntil(() => mountBest('mm').state.value === 'unranked')).toBe(true);
    fake.failNext(`GET /v2/leaderboard/global_xx/owner/${me}`, { code: 13, message: 'down' });
    const failing = mountBest('xx');
    expect(await waitUntil(() => failing.state.value === 'hidden')).toBe(true);
  });
});
