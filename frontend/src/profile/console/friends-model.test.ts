import { describe, expect, it } from 'vitest';
import type { Friend, PresenceStatus } from '../../online';
import {
  friendsTabOf,
  mutualFriendRows,
  pendingRequests,
  relationOf,
  searchQuery,
  searchRow,
  type PresenceReader,
} from './friends-model';

const friend = (id: string, username: string, state?: number, online = false): Friend => ({
  user: { id, username, online },
  ...(state === undefined ? {} : { state }),
});

function reader(
  online: Record<string, boolean>,
  presence: Record<string, PresenceStatus> = {},
  ownMatchId: string | null = null,
): PresenceReader {
  return {
    isOnline: (id, fallback) => online[id] ?? fallback,
    presenceOf: (id) => presence[id] ?? null,
    ownMatchId,
  };
}

describe('the friends list', () => {
  it('lists online friends first, then by name, and leaves requests and blocks out', () => {
    const rows = mutualFriendRows(
      [
        friend('1', 'alice'),
        friend('2', 'zoe'),
        friend('3', 'Bob', 0),
        friend('4', 'carla', 2),
        friend('5', 'dan', 1),
        friend('6', 'eve', 3),
        friend('7', 'yann'),
      ],
      reader({ '2': true, '7': true }),
    );
    expect(rows.map((row) => row.name)).toEqual(['yann', 'zoe', 'alice', 'Bob']);
    expect(rows.map((row) => row.online)).toEqual([true, true, false, false]);
  });

  it.each<[string, boolean, PresenceStatus | undefined, string | null, object]>([
    [
      'online in a lobby of another match',
      true,
      { version: 1, state: 'lobby', tableCode: 'afm', matchId: 'm2' },
      'm1',
      {
        inMatch: true,
        canJoin: true,
        matchId: 'm2',
        tableCode: 'afm',
        presenceKey: 'presence.lobby',
      },
    ],
    [
      'in the player’s own match',
      true,
      { version: 1, state: 'match', matchId: 'm1' },
      'm1',
      { inMatch: true, canJoin: false, presenceKey: 'presence.match' },
    ],
    [
      'in a match without id',
      true,
      { version: 1, state: 'match' },
      null,
      { inMatch: true, canJoin: false },
    ],
    [
      'playing solo',
      true,
      { version: 1, state: 'solo', tableCode: 'afm' },
      null,
      { inMatch: false, canJoin: false, presenceKey: 'presence.solo' },
    ],
    [
      'offline with a stale match presence',
      false,
      { version: 1, state: 'match', matchId: 'm2' },
      null,
      { online: false, inMatch: false, canJoin: false, presenceKey: 'presence.offline' },
    ],
  ])('reads a friend %s', (_, online, presence, ownMatchId, expected) => {
    const [row] = mutualFriendRows(
      [friend('9', 'rival')],
      reader({ '9': online }, presence ? { '9': presence } : {}, ownMatchId),
    );
    expect(row).toMatchObject({ id: '9', name: 'rival', initials: 'RI', ...expected });
  });

  it('falls back to the display name, then the id', () => {
    const rows = mutualFriendRows(
      [{ user: { id: 'u-1', display_name: 'Émile' } }, { user: { id: 'u-2' } }],
      reader({}),
    );
    expect(rows.map((row) => [row.name, row.initials])).toEqual([
      ['Émile', 'ÉM'],
      ['u-2', 'U2'],
    ]);
  });
});

describe('the requests', () => {
  it('splits received and sent requests', () => {
    const { received, sent } = pendingRequests([
      friend('1', 'alice', 2),
      friend('2', 'bob', 1),
      friend('3', 'carla'),
      friend('4', 'dan', 2),
    ]);
    expect(received.map((row) => row.id)).toEqual(['1', '4']);
    expect(sent.map((row) => row.id)).toEqual(['2']);
  });
});

describe('the player search', () => {
  const friends = [
    friend('f', 'friend', 0),
    friend('s', 'sent', 1),
    friend('r', 'received', 2),
    friend('b', 'blocked', 3),
  ];

  it.each<[string, string, string, boolean]>([
    ['n', 'none', 'console.friends.tags.invite', true],
    ['f', 'friend', 'console.friends.tags.friends', false],
    ['s', 'sent', 'console.friends.tags.sent', false],
    ['r', 'received', 'console.friends.tags.accept', true],
    ['b', 'blocked', 'console.friends.tags.blocked', false],
  ])('tags user %s as %s', (id, relation, tagKey, enabled) => {
    expect(relationOf(friends, id)).toBe(relation);
    expect(searchRow({ id, username: 'néo' }, friends)).toMatchObject({
      relation,
      tagKey,
      enabled,
      initials: 'NÉ',
    });
  });

  it('gives "?" to a user without a username and skips one without id', () => {
    expect(searchRow({ id: 'x', username: '' }, [])).toMatchObject({ name: 'x', initials: '?' });
    expect(searchRow({ username: 'ghost' }, [])).toBeNull();
  });

  it.each<[string, string, boolean]>([
    ['  ada ', 'ada', true],
    ['a', 'a', false],
    [' b ', 'b', false],
    ['', '', false],
    ['jo', 'jo', true],
  ])('answers %j with %j (search %s)', (answer, text, search) => {
    expect(searchQuery(answer)).toEqual({ text, search });
  });
});

describe('the tab of the address', () => {
  it.each([
    ['requests', 'requests'],
    ['add', 'add'],
    [undefined, 'friends'],
    ['nope', 'friends'],
  ])('%s gives %s', (query, tab) => {
    expect(friendsTabOf(query)).toBe(tab);
  });
});
