import { afterEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';
import type { MatchPhase, MatchPlayer } from '../../match';
import {
  countdownValue,
  installedTables,
  keptTable,
  libraryTab,
  lobbyActions,
  lobbySlots,
  lobbyStatusKey,
  overlayKind,
  publicMatchTitle,
  resultRows,
  settingsForm,
  tableLabel,
  tableOptions,
} from './library-rules';
import { usePublicMatches } from './public-matches';
import { avatarInitials } from '../../ui/avatar-look';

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

describe('console lobby', () => {
  const players: MatchPlayer[] = [
    { user_id: 'h', username: 'héloïse', ready: true },
    { user_id: 'g', username: 'g', ready: false },
  ];

  it('fills the larger of the maximum and the player count with slots', () => {
    const slots = lobbySlots(players, 4, 'h', 'g');
    expect(slots.map((slot) => slot.kind)).toEqual(['player', 'player', 'empty', 'empty']);
    expect(slots[0]).toMatchObject({ host: true, self: false });
    expect(slots[1]).toMatchObject({ host: false, self: true });
    expect(lobbySlots(players, 1, null, null)).toHaveLength(2);
    expect(lobbySlots([], undefined, null, null)).toEqual([]);
  });

  it.each([
    { name: 'héloïse', shown: 'HÉ' },
    { name: 'g', shown: 'G' },
    { name: 'marie-claire', shown: 'MC' },
    { name: '', shown: '?' },
  ])(
    'a lobby seat shows the initials of "$name" as a desktop avatar does: "$shown"',
    ({ name, shown }) => {
      expect(avatarInitials(name)).toBe(shown);
    },
  );

  it.each([
    {
      name: 'a cancelled countdown first',
      input: {
        countdownCancelKey: 'c',
        launchBlockedKey: 'b',
        playerCount: 2,
        everyoneReady: true,
      },
      key: 'c',
    },
    {
      name: 'then the blocked launch',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: 'b',
        playerCount: 2,
        everyoneReady: true,
      },
      key: 'b',
    },
    {
      name: 'everyone ready',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: null,
        playerCount: 2,
        everyoneReady: true,
      },
      key: 'console.match.everyoneReady',
    },
    {
      name: 'nobody there',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: null,
        playerCount: 0,
        everyoneReady: true,
      },
      key: 'console.match.waitingPlayers',
    },
    {
      name: 'someone not ready',
      input: {
        countdownCancelKey: null,
        launchBlockedKey: null,
        playerCount: 2,
        everyoneReady: false,
      },
      key: 'console.match.waitingPlayers',
    },
  ])('status: $name', ({ input, key }) => {
    expect(lobbyStatusKey(input)).toBe(key);
  });

  const phases: (MatchPhase | null)[] = [
    'LOBBY',
    'COUNTDOWN',
    'STARTING',
    'IN_GAME',
    'WAIT_FOR_END',
    'RESULT',
    null,
  ];
  it.each(phases.flatMap((phase) => [true, false].map((host) => ({ phase, host }))))(
    'actions in $phase for host=$host',
    ({ phase, host }) => {
      const actions = lobbyActions(phase, host);
      expect(actions.ready).toBe(phase === 'LOBBY' || phase === 'COUNTDOWN');
      expect(actions.invite).toBe(host && phase === 'LOBBY');
      expect(actions.settings).toBe(host && phase === 'LOBBY');
      expect(actions.inviteSlot).toBe(host && phase === 'LOBBY');
      expect(actions.confirmLeave).toBe(phase !== 'RESULT');
    },
  );

  it.each([
    { phase: 'COUNTDOWN' as const, store: 4, snapshot: 9, seconds: 4, overlay: 'countdown' },
    { phase: 'COUNTDOWN' as const, store: null, snapshot: 9, seconds: 9, overlay: 'countdown' },
    {
      phase: 'COUNTDOWN' as const,
      store: null,
      snapshot: undefined,
      seconds: null,
      overlay: 'countdown',
    },
    { phase: 'LOBBY' as const, store: 4, snapshot: 9, seconds: null, overlay: null },
    { phase: 'STARTING' as const, store: null, snapshot: 1, seconds: null, overlay: 'inProgress' },
    { phase: 'IN_GAME' as const, store: null, snapshot: 1, seconds: null, overlay: 'inProgress' },
    {
      phase: 'WAIT_FOR_END' as const,
      store: null,
      snapshot: 1,
      seconds: null,
      overlay: 'waitForEnd',
    },
    { phase: 'RESULT' as const, store: null, snapshot: 1, seconds: null, overlay: null },
  ])(
    '$phase with $store / $snapshot counts $seconds',
    ({ phase, store, snapshot, seconds, overlay }) => {
      expect(countdownValue(phase, store, snapshot)).toBe(seconds);
      expect(overlayKind(phase)).toBe(overlay);
    },
  );

  it('reads the result rows, marking the player and the earned points', () => {
    const rows = resultRows(
      {
        leaderboard: [
          { user_id: 'a', username: 'Ada', score: 1200, rank: 1 },
          { user_id: 'b', score: 900, position: 2 },
          { user_id: 'c', username: 'Cy' },
          'junk',
        ],
        points_earned: { a: 30, c: 0 },
      },
      'b',
    );
    expect(rows).toEqual([
      { userId: 'a', rank: '1', username: 'Ada', score: 1200, points: 30, self: false },
      { userId: 'b', rank: '2', username: '?', score: 900, points: null, self: true },
      { userId: 'c', rank: '—', username: 'Cy', score: 0, points: 0, self: false },
    ]);
    expect(resultRows(null, 'a')).toEqual([]);
    expect(resultRows({ leaderboard: 'x' }, 'a')).toEqual([]);
  });

  it('fills the host settings from the match settings, with defaults', () => {
    expect(settingsForm({})).toEqual({
      tableCode: '',
      isPublic: false,
      gameName: '',
      durationMinutes: 10,
      maxPlayers: 4,
    });
    expect(
      settingsForm({
        table_code: 'fh',
        is_public: true,
        game_name: 'x',
        duration_minutes: 20,
        max_players: 8,
      }),
    ).toEqual({
      tableCode: 'fh',
      isPublic: true,
      gameName: 'x',
      durationMinutes: 20,
      maxPlayers: 8,
    });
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
