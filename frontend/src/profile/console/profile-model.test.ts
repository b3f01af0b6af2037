import { describe, expect, it } from 'vitest';
import { ApiRequestError } from '../../api/request';
import {
  createProfileLoader,
  profileInitials,
  profileNote,
  profileRef,
  profileStats,
  relationActions,
  relationActionVariant,
  type PlayerProfile,
  type ProfileLoad,
  type RelationAction,
  type RelationContext,
} from './profile-model';

const profile = (fields: Partial<PlayerProfile> = {}): PlayerProfile => ({
  username: 'ada',
  bestScores: [],
  seasons: [],
  achievements: [],
  ...fields,
});

const score = (rank: number) => ({ gameCode: `t${String(rank)}`, gameName: 'T', rank, score: 1 });

describe('the profile reference', () => {
  it.each<[unknown, string | null, string | null, string]>([
    ['other', 'me-id', 'ada', 'other'],
    [undefined, 'me-id', 'ada', 'me-id'],
    ['', null, 'ada', 'ada'],
    [undefined, null, null, ''],
  ])('route %j, game server %j, web %j gives %j', (route, id, name, ref) => {
    expect(profileRef(route, id, name)).toBe(ref);
  });
});

describe('the profile figures', () => {
  it.each<[string, Partial<PlayerProfile>, string]>([
    ['the initials', { initials: 'alb' }, 'AL'],
    ['the username without initials', { initials: '  ' }, 'AD'],
    ['a question mark', { username: '', initials: null }, '?'],
  ])('initials from %s', (_, fields, initials) => {
    expect(profileInitials(profile(fields))).toBe(initials);
  });

  it.each<[string, Partial<PlayerProfile>, object]>([
    [
      'ranks 0, 3, 1 and 1',
      { bestScores: [score(0), score(3), score(1), score(1)] },
      { bestRank: '#1', tables: '4', held: 2 },
    ],
    ['only unranked scores', { bestScores: [score(0)] }, { bestRank: '—', tables: '1', held: 0 }],
    ['no score', { bestScores: [] }, { bestRank: '—', tables: '0', held: 0 }],
    ['scores unavailable', { bestScores: null }, { bestRank: '—', tables: '—', held: 0 }],
    [
      'two achievements',
      {
        achievements: [
          { key: 'a', name: 'A', description: '', unlockedAt: '2026-01-01' },
          { key: 'b', name: 'B', description: '', unlockedAt: '2026-01-02' },
        ],
      },
      { achievements: 2 },
    ],
  ])('with %s', (_, fields, stats) => {
    expect(profileStats(profile(fields))).toMatchObject(stats);
  });
});

describe('the relation actions', () => {
  const base: RelationContext = {
    relation: 'none',
    friendInMatch: false,
    friendOnline: false,
    friendMatchId: null,
    ownMatchId: null,
  };
  it.each<[string, Partial<RelationContext>, string[]]>([
    ['no relation', {}, ['add']],
    ['a sent request', { relation: 'sent' }, ['cancel']],
    ['a received request', { relation: 'received' }, ['accept', 'decline']],
    ['a blocked player', { relation: 'blocked' }, ['unblock']],
    ['an offline friend', { relation: 'friend' }, ['remove']],
    [
      'a friend in another match',
      {
        relation: 'friend',
        friendOnline: true,
        friendInMatch: true,
        friendMatchId: 'm2',
        ownMatchId: 'm1',
      },
      ['join', 'remove'],
    ],
    [
      'a friend in the player’s match',
      {
        relation: 'friend',
        friendOnline: true,
        friendInMatch: true,
        friendMatchId: 'm1',
        ownMatchId: 'm1',
      },
      ['remove'],
    ],
    [
      'an idle friend while the player is in a match',
      { relation: 'friend', friendOnline: true, ownMatchId: 'm1' },
      ['invite', 'remove'],
    ],
    [
      'an offline friend while the player is in a match',
      { relation: 'friend', ownMatchId: 'm1' },
      ['remove'],
    ],
  ])('for %s', (_, context, actions) => {
    expect(relationActions({ ...base, ...context })).toEqual(actions);
  });

  it.each<[RelationAction, string]>([
    ['add', 'primary'],
    ['accept', 'primary'],
    ['join', 'play'],
    ['remove', 'danger'],
    ['cancel', 'secondary'],
    ['decline', 'secondary'],
    ['unblock', 'secondary'],
    ['invite', 'secondary'],
  ])('shows %s as a %s button', (action, variant) => {
    expect(relationActionVariant(action)).toBe(variant);
  });

  it.each<[boolean, string | null, boolean, string | null]>([
    [true, 'me', true, 'self'],
    [false, null, true, 'neverOnline'],
    [false, 'id', false, 'connecting'],
    [false, 'id', true, null],
  ])('self %s, id %j, connected %s: note %j', (self, id, connected, note) => {
    expect(profileNote(self, id, connected)).toBe(note);
  });
});

describe('loading a profile', () => {
  function deferred() {
    let resolve!: (value: unknown) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<unknown>((ok, fail) => {
      resolve = ok;
      reject = fail;
    });
    return { promise, resolve, reject };
  }

  it('never shows an older answer under a newer reference', async () => {
    const pending = new Map<string, ReturnType<typeof deferred>>();
    const shown: ProfileLoad[] = [];
    const load = createProfileLoader(
      (ref) => {
        const next = deferred();
        pending.set(ref, next);
        return next.promise;
      },
      (state) => shown.push(state),
    );
    const first = load('alice');
    const second = load('bob');
    pending.get('bob')?.resolve({ username: 'bob', bestScores: [] });
    await second;
    pending.get('alice')?.resolve({ username: 'alice', bestScores: [] });
    await first;
    expect(shown.map((state) => state.status)).toEqual(['loading', 'loading', 'found']);
    const last = shown.at(-1);
    expect(last?.status === 'found' ? last.record.username : null).toBe('bob');
  });

  it.each<[string, unknown, string]>([
    ['a 404', new ApiRequestError('gone', 404, null), 'notFound'],
    ['a server error', new ApiRequestError('boom', 500, null), 'unavailable'],
    ['a network failure', new TypeError('Failed to fetch'), 'unavailable'],
  ])('reads %s as %s', async (_, error, status) => {
    const shown: ProfileLoad[] = [];
    await createProfileLoader(
      () => Promise.reject(error as Error),
      (state) => shown.push(state),
    )('x');
    expect(shown.at(-1)?.status).toBe(status);
  });

  it('fills the lists a record leaves out and keeps missing scores unavailable', async () => {
    const shown: ProfileLoad[] = [];
    await createProfileLoader(
      () => Promise.resolve({ username: 'ada' }),
      (state) => shown.push(state),
    )('ada');
    expect(shown.at(-1)).toEqual({
      status: 'found',
      record: { username: 'ada', bestScores: null, seasons: [], achievements: [] },
    });
  });
});
