import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';
import { keptTable, tableLabel, tableOptions } from '../../match/console/lobby-rules';
import { installedTables, libraryTab, publicMatchTitle } from './library-rules';
import { usePublicMatches } from './public-matches';

const tables = [
  { code: 'fh', name: 'Funhouse', brand: 'Williams', year: '1990' },
  { code: 'fl', name: 'Flash', brand: 'Stern', year: '1979' },
  { code: 'ax', name: 'Ali', brand: 'Stern', year: '1980' },
  { code: 'af', name: 'attack from Mars', brand: 'Bally', year: '1995' },
];

describe('console library tables', () => {
  it.each([
    { search: '', codes: ['ax', 'af', 'fl', 'fh'] },
    { search: '  ', codes: ['ax', 'af', 'fl', 'fh'] },
    { search: 'stern 1980', codes: ['ax'] },
    { search: ' STERN ', codes: ['ax', 'fl'] },
    { search: 'bally mars', codes: [] },
    { search: 'fun', codes: ['fh'] },
  ])('searching "$search" gives $codes', ({ search, codes }) => {
    expect(installedTables(tables, search).map((table) => table.code)).toEqual(codes);
  });

  it.each([
    { query: 'online', tab: 'online' },
    { query: ['online'], tab: 'online' },
    { query: 'installed', tab: 'installed' },
    { query: undefined, tab: 'installed' },
    { query: 'other', tab: 'installed' },
  ])('the tab query $query is $tab', ({ query, tab }) => {
    expect(libraryTab(query)).toBe(tab);
  });
});

describe('console public matches and table names', () => {
  const catalogue = (code: string) => ({ fh: 'Fun House' })[code];
  const server = [
    { code: 'fh', name: 'funhouse (server)' },
    { code: 'ts', name: 'Theatre' },
    { code: 'ab', name: 'alpha' },
  ];
  it.each([
    { code: 'fh', label: 'Fun House' },
    { code: 'ts', label: 'Theatre' },
    { code: 'zz', label: '' },
  ])('table $code is named "$label"', ({ code, label }) => {
    expect(tableLabel(code, catalogue, server)).toBe(label);
  });

  const row = { match_id: 'm', table_code: 'fh', player_count: 1, max_players: 4 };
  it.each([
    { game: ' Soirée ', table: 'Fun House', title: 'Soirée' },
    { game: '  ', table: 'Fun House', title: 'Fun House' },
    { game: '', table: '', title: 'Unnamed' },
  ])('a match named "$game" on "$table" is titled "$title"', ({ game, table, title }) => {
    expect(publicMatchTitle({ ...row, game_name: game }, table, 'Unnamed')).toBe(title);
  });

  it('offers the installed server tables sorted by name, with catalogue labels', () => {
    const installed = (code: string) => code !== 'ts';
    expect(tableOptions(server, installed, catalogue)).toEqual([
      { value: 'ab', label: 'alpha' },
      { value: 'fh', label: 'Fun House' },
    ]);
    expect(tableOptions(server, null, catalogue).map((o) => o.value)).toEqual(['ab', 'fh', 'ts']);
    expect(tableOptions(server, () => false, catalogue)).toEqual([]);
  });

  it.each([
    { chosen: 'fh', codes: ['ab', 'fh'], kept: 'fh' },
    { chosen: 'ts', codes: ['ab', 'fh'], kept: 'ab' },
    { chosen: '', codes: ['fh'], kept: 'fh' },
    { chosen: 'fh', codes: [], kept: '' },
  ])('the chosen table $chosen among $codes becomes "$kept"', ({ chosen, codes, kept }) => {
    expect(
      keptTable(
        chosen,
        codes.map((value) => ({ value })),
      ),
    ).toBe(kept);
  });
});

describe('console public matches refresh', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function setup(
    list = vi.fn(() =>
      Promise.resolve([
        { match_id: 'm', table_code: 'fh', game_name: '', player_count: 1, max_players: 4 },
      ]),
    ),
  ) {
    vi.useFakeTimers();
    const shown = ref(true);
    const connected = ref(true);
    const listTables = vi.fn(() => Promise.resolve([{ code: 'fh', name: 'Funhouse' }]));
    const scope = effectScope();
    const state = scope.run(() =>
      usePublicMatches({
        shown: () => shown.value,
        connected: () => connected.value,
        listMatches: list,
        listTables,
      }),
    );
    if (state === undefined) throw new Error('no scope');
    return { shown, connected, list, listTables, scope, state };
  }

  it('reads at once and every 5 s while shown and connected, and pauses otherwise', async () => {
    const { shown, connected, list, listTables, scope, state } = setup();
    await vi.advanceTimersByTimeAsync(0);
    expect(list).toHaveBeenCalledTimes(1);
    expect(list).toHaveBeenCalledWith(20, '');
    expect(state.matches.value).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(list).toHaveBeenCalledTimes(2);
    // The table list is kept once it came back non-empty.
    expect(listTables).toHaveBeenCalledTimes(1);

    connected.value = false;
    await nextTick();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(list).toHaveBeenCalledTimes(2);
    connected.value = true;
    await nextTick();
    await vi.advanceTimersByTimeAsync(0);
    expect(list).toHaveBeenCalledTimes(3);

    shown.value = false;
    await nextTick();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(list).toHaveBeenCalledTimes(3);
    shown.value = true;
    await nextTick();
    scope.stop();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(list).toHaveBeenCalledTimes(4);
  });

  it('does not double a running read, and a failure empties the list', async () => {
    let release: (rows: never[]) => void = () => undefined;
    const list = vi
      .fn()
      .mockResolvedValueOnce([
        { match_id: 'm', table_code: 'fh', game_name: '', player_count: 1, max_players: 4 },
      ])
      .mockImplementationOnce(() => new Promise((resolve) => (release = resolve)))
      .mockRejectedValueOnce(new Error('down'));
    const { state, scope } = setup(list);
    await vi.advanceTimersByTimeAsync(0);
    expect(state.matches.value).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(state.loading.value).toBe(true);
    await state.refresh();
    expect(list).toHaveBeenCalledTimes(2);
    release([]);
    await vi.advanceTimersByTimeAsync(0);
    expect(state.loading.value).toBe(false);
    await state.refresh();
    expect(state.matches.value).toEqual([]);
    scope.stop();
  });
});
