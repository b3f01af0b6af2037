import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setToastHandler } from '../online';
import type { ToastKind } from '../online/toasts';
import { useAppState } from '../app-state/app-state';
import type { PlayerProfile } from './api';
import { croppedAvatarFile } from './crop-output';
import {
  avatarProblem,
  avatarRules,
  createLatestLoader,
  profileRef,
  profileStats,
  relationshipOf,
  websiteProfileUrl,
} from './profile-view';
import { useAvatarUpload } from './use-avatar-upload';

const profile = (extra: Partial<PlayerProfile> = {}): PlayerProfile => ({
  isSelf: false,
  username: 'bruno',
  nakamaUserId: 'n-bruno',
  avatarUrl: null,
  memberSince: '2025-04-01T00:00:00Z',
  bestScores: [],
  seasons: [],
  achievements: [],
  ...extra,
});

describe('profile decisions', () => {
  it.each([
    ['the route reference', 'zed', 'n-me', 'ada', 'zed'],
    ['the game-server id without one', undefined, 'n-me', 'ada', 'n-me'],
    ['the username without a game-server id', '', null, 'ada', 'ada'],
    ['nothing when nothing is known', undefined, null, undefined, ''],
  ])('the profile reference is %s', (_, route, nakamaId, username, expected) => {
    expect(profileRef(route, nakamaId, username)).toBe(expected);
  });

  it.each([
    ['a mutual friend', 0, 'friend'],
    ['a sent request', 1, 'sent'],
    ['a received request', 2, 'received'],
    ['a blocked player', 3, 'blocked'],
    ['a friend entry without a state', undefined, 'friend'],
  ])('shows %s as %s', (_, state, expected) => {
    const friends = [
      { user: { id: 'other' }, state: 0 },
      { user: { id: 'n-bruno' }, state },
    ];
    expect(relationshipOf(friends, profile())).toBe(expected);
  });

  it('has no relationship on the own profile, without a game-server id or friend entry', () => {
    const friends = [{ user: { id: 'n-bruno' }, state: 0 }];
    expect(relationshipOf(friends, profile({ isSelf: true }))).toBe('none');
    expect(relationshipOf(friends, profile({ nakamaUserId: null }))).toBe('none');
    expect(relationshipOf([], profile())).toBe('none');
    expect(relationshipOf(friends, null)).toBe('none');
  });

  it.each([
    ['unavailable scores', null, { bestRank: '--', tables: '—', titles: 0 }],
    ['no scores', [], { bestRank: '--', tables: '0', titles: 0 }],
    [
      'ranked scores',
      [
        { gameCode: 'a', gameName: 'A', score: 10, rank: 4 },
        { gameCode: 'b', gameName: 'B', score: 20, rank: 1 },
        { gameCode: 'c', gameName: 'C', score: 30, rank: 0 },
      ],
      { bestRank: '#1', tables: '3', titles: 1 },
    ],
    [
      'unranked scores only',
      [{ gameCode: 'a', gameName: 'A', score: 1, rank: 0 }],
      { bestRank: '--', tables: '1', titles: 0 },
    ],
  ])('figures of %s', (_, bestScores, expected) => {
    const achievements = [
      { key: 'k', name: 'N', description: 'D', gameName: 'G', unlockedAt: '2026-01-01' },
    ];
    expect(profileStats(profile({ bestScores, achievements }), '—')).toEqual({
      ...expected,
      achievements: 1,
    });
  });

  it.each([
    ['a JPEG', 'image/jpeg', 1000, null],
    ['a PNG of exactly 5 MiB', 'image/png', 5_242_880, null],
    ['a WebP', 'image/webp', 10, null],
    ['a 6 MB PNG', 'image/png', 6_000_000, 'size'],
    ['a GIF', 'image/gif', 10, 'type'],
    ['a file without a type', '', 10, 'type'],
  ])('%s is %s', (_, type, size, expected) => {
    expect(avatarProblem({ type, size })).toBe(expected);
  });

  it('links to the player’s page on the maker’s site', () => {
    expect(websiteProfileUrl('https://tavrix.example', 'fr', 'ada lovelace/1')).toBe(
      'https://tavrix.example/fr/player/ada%20lovelace%2F1',
    );
  });

  it('applies only the latest load, whichever answers first', async () => {
    const applied: unknown[] = [];
    const load = createLatestLoader<string>((result) => applied.push(result));
    let firstDone: (value: string) => void = () => undefined;
    const first = load(() => new Promise<string>((resolve) => (firstDone = resolve)));
    const second = load(() => Promise.resolve('second'));
    await second;
    firstDone('first');
    await first;
    expect(applied).toEqual([{ value: 'second' }]);
    // A stale failure is dropped too; the latest one is applied.
    applied.length = 0;
    const stale = load(() => Promise.reject(new Error('stale')));
    const latest = load(() => Promise.reject(new Error('latest')));
    await Promise.all([stale, latest]);
    expect(applied).toEqual([{ error: new Error('latest') }]);
  });
});

describe('avatar upload', () => {
  let toasts: [ToastKind, string][];
  let requests: { method: string; path: string; body: unknown }[];
  let reply: () => Response;

  beforeEach(() => {
    setActivePinia(createPinia());
    toasts = [];
    requests = [];
    setToastHandler((kind, text) => toasts.push([kind, text]));
    reply = () =>
      new Response(
        JSON.stringify({ data: { id: 7, username: 'ada', avatarUrl: 'https://x/new.webp' } }),
      );
    vi.stubGlobal('fetch', (input: string, init: RequestInit = {}) => {
      requests.push({
        method: init.method ?? 'GET',
        path: new URL(input).pathname,
        body: init.body,
      });
      return Promise.resolve(reply());
    });
  });
  afterEach(() => {
    setToastHandler(null);
    vi.unstubAllGlobals();
  });

  const chosen = (file: File) => {
    const input = document.createElement('input');
    input.type = 'file';
    Object.defineProperty(input, 'files', { value: [file], configurable: true });
    Object.defineProperty(input, 'value', { value: 'C:\\fakepath\\a.png', writable: true });
    return { input, event: { target: input } as unknown as Event };
  };
  const sized = (size: number, type: string, name = 'a') => {
    const file = new File(['x'], name, { type });
    Object.defineProperty(file, 'size', { value: size });
    return file;
  };

  it.each([
    ['a 6 MB PNG', sized(6_000_000, 'image/png'), 'L’image dépasse 5 Mo'],
    ['a GIF', sized(10, 'image/gif'), 'Format non pris en charge (JPG, PNG ou WebP)'],
  ])('refuses %s before any upload', (_, file, text) => {
    const avatar = useAvatarUpload();
    avatar.onFileChosen(chosen(file).event);
    expect(toasts).toEqual([['error', text]]);
    expect(avatar.cropOpen.value).toBe(false);
    expect(avatar.pendingFile.value).toBeNull();
    expect(requests).toEqual([]);
  });

  it('opens the crop dialog each time the same file is chosen, the chooser reset in between', () => {
    const avatar = useAvatarUpload();
    const file = sized(1000, 'image/png');
    for (let round = 0; round < 2; round += 1) {
      const { input, event } = chosen(file);
      avatar.onFileChosen(event);
      expect(input.value).toBe('');
      expect(avatar.cropOpen.value).toBe(true);
      expect(avatar.pendingFile.value).toBe(file);
      avatar.cropOpen.value = false;
    }
  });

  it('uploads the cropped file as the avatar field and takes the reply as the profile', async () => {
    const appState = useAppState();
    appState.userProfile = { id: 7, username: 'ada' };
    const avatar = useAvatarUpload();
    avatar.onFileChosen(chosen(sized(1000, 'image/png')).event);
    const cropped = new File(['webp'], 'avatar.webp', { type: 'image/webp' });
    const running = avatar.upload(cropped);
    expect(avatar.busy.value).toBe('upload');
    await running;
    expect(requests.map((r) => [r.method, r.path])).toEqual([['POST', '/api/v1/me/avatar']]);
    const body = requests[0]?.body;
    expect(body).toBeInstanceOf(FormData);
    expect((body as FormData).get('avatar')).toBeInstanceOf(File);
    expect(((body as FormData).get('avatar') as File).name).toBe('avatar.webp');
    expect(avatar.avatarUrl.value).toBe('https://x/new.webp');
    expect(avatar.cropOpen.value).toBe(false);
    expect(avatar.pendingFile.value).toBeNull();
    expect(avatar.busy.value).toBe(false);
    expect(toasts).toEqual([['success', 'Avatar mis à jour']]);
  });

  it('keeps the dialog open and the profile unchanged when the upload fails', async () => {
    const appState = useAppState();
    appState.userProfile = { id: 7, username: 'ada', avatarUrl: 'https://x/old.png' };
    reply = () => new Response(JSON.stringify({ error: { message: 'too big' } }), { status: 422 });
    const avatar = useAvatarUpload();
    avatar.onFileChosen(chosen(sized(1000, 'image/jpeg')).event);
    await avatar.upload(new File(['w'], 'avatar.webp', { type: 'image/webp' }));
    expect(avatar.cropOpen.value).toBe(true);
    expect(avatar.avatarUrl.value).toBe('https://x/old.png');
    expect(avatar.busy.value).toBe(false);
    expect(toasts).toEqual([['error', 'Impossible de mettre à jour l’avatar']]);
  });

  it.each([
    ['succeeds', 200, null, ['success', 'Avatar retiré']],
    ['fails', 500, 'https://x/old.png', ['error', 'Impossible de mettre à jour l’avatar']],
  ])('removes the avatar: when the call %s', async (_, status, url, toast) => {
    const appState = useAppState();
    appState.userProfile = { id: 7, username: 'ada', avatarUrl: 'https://x/old.png' };
    reply = () =>
      new Response(
        JSON.stringify(status === 200 ? { data: { id: 7, username: 'ada', avatarUrl: null } } : {}),
        {
          status,
        },
      );
    const avatar = useAvatarUpload();
    const running = avatar.remove();
    expect(avatar.busy.value).toBe('remove');
    await running;
    expect(requests.map((r) => [r.method, r.path])).toEqual([['DELETE', '/api/v1/me/avatar']]);
    expect(avatar.avatarUrl.value).toBe(url);
    expect(avatar.busy.value).toBe(false);
    expect(toasts).toEqual([toast]);
  });
});

describe('crop output', () => {
  function fakeCanvas(type: string | null) {
    const drawn: unknown[][] = [];
    const canvas = {
      width: 0,
      height: 0,
      getContext: () => ({ drawImage: (...args: unknown[]) => drawn.push(args) }),
      toBlob: (done: (blob: Blob | null) => void, wanted: string, quality: number) => {
        drawn.push(['encode', wanted, quality]);
        done(type === null ? null : new Blob(['x'], { type }));
      },
    };
    return { canvas: canvas as unknown as HTMLCanvasElement, drawn };
  }

  it.each([
    ['WebP when the encoder gives it', 'image/webp', 'avatar.webp', 'image/webp'],
    ['PNG when the encoder falls back', 'image/png', 'avatar.png', 'image/png'],
  ])('encodes a 512-pixel square as %s', async (_, produced, name, type) => {
    const { canvas, drawn } = fakeCanvas(produced);
    const source = {} as CanvasImageSource;
    const file = await croppedAvatarFile(source, () => canvas);
    expect([canvas.width, canvas.height]).toEqual([avatarRules.size, avatarRules.size]);
    expect(drawn).toEqual([
      [source, 0, 0, 512, 512],
      ['encode', 'image/webp', 0.9],
    ]);
    expect([file?.name, file?.type]).toEqual([name, type]);
  });

  it('gives nothing when encoding fails', async () => {
    expect(
      await croppedAvatarFile({} as CanvasImageSource, () => fakeCanvas(null).canvas),
    ).toBeNull();
  });
});
