import { inlineAddress, pngBytes } from '../../test/pictures';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { createMemoryHistory, createRouter } from 'vue-router';
import { scriptApi, type ScriptedApi } from '../test-support';
import { i18n } from '../../i18n';
import * as match from '../../match';
import { createFakeShim } from '../../native/fake-shim';
import { useNakamaState } from '../../online';
import {
  expandedArtOf,
  heroArtOf,
  logoOf,
  portraitArtOf,
  coverOf,
} from '../../catalogue/console/art-choice';
import { catalogueBrands } from '../../catalogue/console/console-catalog';
import { backdropDelayMs, useConsoleBackdrop } from '../../console-kit/shell/console-backdrop';
import type { Tournament } from '..';
import { useTableInstallPrompt } from '../../install';
import { resetTableInstallPromptForTests } from '../../install/table-install-prompt';
import type { InstalledTable } from '../../app-state/installation-manifest';
import { useSoloPlay } from '../../play';
import { useAppState } from '../../app-state/app-state';
import { useConsoleDialogs } from '../../console-kit/dialogs/console-dialogs';
import { reloadAfterMs, useConsoleTournaments } from './console-tournaments';
import { normalizeJoinCode, useConsoleJoinMatch } from '../../match/console/console-join-match';
import { useConsolePlayTournament } from './console-play-tournament';
import { slowMachine } from '../../test/wait';

beforeEach(() => {
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  setActivePinia(createPinia());
});

const media = (kind: string) => `https://cdn.example.org/media/7/original/${kind}.png`;
const og = (kind: string) => `https://cdn.example.org/media/7/og/${kind}.webp`;

describe('console art choices', () => {
  const all = {
    cover: media('cover'),
    poster: media('poster'),
    hero: media('hero'),
    banner: media('banner'),
    logo: media('logo'),
  };
  it.each([
    {
      name: 'everything',
      entry: all,
      portrait: [media('poster'), true],
      hero: [media('hero'), true],
      expanded: [media('hero'), true],
    },
    {
      name: 'no poster, no hero',
      entry: { ...all, poster: null, hero: null },
      portrait: [og('cover'), false],
      hero: [media('banner'), true],
      expanded: [og('cover'), false],
    },
    {
      name: 'a cover only',
      entry: { cover: media('cover') },
      portrait: [og('cover'), false],
      hero: [og('cover'), false],
      expanded: [og('cover'), false],
    },
    {
      name: 'blank texts',
      entry: { cover: ' ', poster: '', hero: '' },
      portrait: [null, false],
      hero: [null, false],
      expanded: [null, false],
    },
    {
      name: 'no entry',
      entry: undefined,
      portrait: [null, false],
      hero: [null, false],
      expanded: [null, false],
    },
  ])('picks the art of $name', ({ entry, portrait, hero, expanded }) => {
    const pair = (choice: { cover: string | null; titled: boolean }) => [
      choice.cover,
      choice.titled,
    ];
    expect(pair(portraitArtOf(entry))).toEqual(portrait);
    expect(pair(heroArtOf(entry))).toEqual(hero);
    expect(pair(expandedArtOf(entry))).toEqual(expanded);
  });

  it('takes the og cover for backdrops and cards, and the logo before its fallback', () => {
    expect(coverOf({ cover: media('cover') })).toBe(og('cover'));
    expect(coverOf({ poster: media('poster') })).toBeNull();
    expect(logoOf({ logo: media('logo') }, 'installed.png')).toBe(media('logo'));
    expect(logoOf({ logo: '' }, 'installed.png')).toBe('installed.png');
    expect(logoOf(undefined)).toBeNull();
  });

  it('lists the distinct brands, sorted, without blanks', () => {
    const game = (brand: string | null) =>
      ({ brand: brand === null ? null : { name: brand } }) as never;
    expect(
      catalogueBrands([game('Williams'), game('Bally'), game(' '), game(null), game('Williams')]),
    ).toEqual(['Bally', 'Williams']);
  });
});

describe('the console backdrop', () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('shows only the art where the focus rests, and sets a page art at once', () => {
    const backdrop = useConsoleBackdrop();
    // Pictures the picture rule lets show at once, without the media cache.
    const art = (side: number) => inlineAddress('image/png', pngBytes(side, side));
    backdrop.setArtwork(art(1));
    vi.advanceTimersByTime(backdropDelayMs - 1);
    backdrop.setArtwork(art(2));
    vi.advanceTimersByTime(backdropDelayMs - 1);
    expect(backdrop.artwork).toBeNull();
    vi.advanceTimersByTime(1);
    expect(backdrop.artwork).toBe(art(2));
    backdrop.setArtwork(art(3));
    backdrop.setArtwork(art(4), true);
    expect(backdrop.artwork).toBe(art(4));
    vi.advanceTimersByTime(backdropDelayMs * 2);
    expect(backdrop.artwork).toBe(art(4));
    backdrop.setArtwork('', true);
    expect(backdrop.artwork).toBeNull();
  });
});

describe('the console tournaments', () => {
  let api: ScriptedApi;
  const active = '/api/v1/tournaments/active';
  const season = '/api/v1/seasons/current';
  const tournament = (publicId: string, code: string, registered = false) => ({
    publicId,
    name: publicId,
    registered,
    autoRegister: false,
    game: { code, name: code },
  });

  beforeEach(() => {
    api = scriptApi();
    api.answers.set(active, { data: [tournament('t1', 'afm')] });
    api.answers.set(season, { data: { publicId: 's1', name: 'Saison 1' } });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });

  it('fetches once within 30 s unless forced, and not while a load runs', async () => {
    const store = useConsoleTournaments();
    const now = vi.spyOn(Date, 'now').mockReturnValue(1_000_000);
    await store.load();
    await store.load();
    expect([api.count(active), api.count(season)]).toEqual([1, 1]);
    now.mockReturnValue(1_000_000 + reloadAfterMs - 1);
    await store.load();
    expect(api.count(active)).toBe(1);
    await store.load(true);
    expect(api.count(active)).toBe(2);
    const release = api.hold(active);
    const running = store.load(true);
    await store.load(true);
    release();
    await running;
    expect(api.count(active)).toBe(3);
    now.mockReturnValue(1_000_000 + 2 * reloadAfterMs);
    await store.load();
    expect(api.count(active)).toBe(4);
    expect([...store.tableCodes]).toEqual(['afm']);
    expect(store.forTable('afm')?.publicId).toBe('t1');
    expect(store.forTable('mm')).toBeNull();
  });

  it('keeps the tournaments when the season fails, and the old lists when the tournaments fail', async () => {
    const store = useConsoleTournaments();
    api.answers.set(season, { status: 500 });
    await store.load();
    expect(store.active.map((t) => t.publicId)).toEqual(['t1']);
    expect(store.season).toBeNull();
    const loadedAt = store.loadedAt;

    api.answers.set(active, { status: 500 });
    api.answers.set(season, { data: { publicId: 's2' } });
    await store.load(true);
    expect(store.active.map((t) => t.publicId)).toEqual(['t1']);
    expect(store.season).toBeNull();
    expect(store.loadedAt).toBe(loadedAt);
    expect(console.error).toHaveBeenCalledWith('Failed to load tournaments', expect.anything());
  });

  it('joins one tournament at a time and reads the record again after the request', async () => {
    const store = useConsoleTournaments();
    const participate = '/api/v1/tournaments/t1/participate';
    api.answers.set(participate, { data: {} });
    const release = api.hold(participate);
    const first = store.participate({ publicId: 't1' });
    await flushPromises();
    expect(store.participating).toBe('t1');
    await store.participate({ publicId: 't2' });
    expect(api.count('/api/v1/tournaments/t2/participate')).toBe(0);
    api.answers.set(active, { data: [tournament('t1', 'afm', true)] });
    release();
    await first;
    expect(store.participating).toBeNull();
    expect(store.forTable('afm')?.registered).toBe(true);

    api.answers.set('/api/v1/tournaments/t3/participate', { status: 403 });
    await expect(store.participate({ publicId: 't3' })).rejects.toThrow();
    expect(store.participating).toBeNull();
  });
});

// A component that lends its setup to the console's match and tournament services.
const Harness = defineComponent({
  setup(_, { expose }) {
    expose({ ...useConsoleJoinMatch(), ...useConsolePlayTournament() });
    return () => h('div');
  },
});

describe('joining a match from the console', () => {
  function joiner() {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/', component: Harness }],
    });
    const wrapper = mount(Harness, { global: { plugins: [router, i18n] } });
    return wrapper.vm as unknown as ReturnType<typeof useConsoleJoinMatch>;
  }

  it.each([
    { code: ' ab12 ', normal: 'AB12' },
    { code: 'abc', normal: null },
    { code: '  a b ', normal: null },
  ])('reads the join code $code as $normal', ({ code, normal }) => {
    expect(normalizeJoinCode(code)).toBe(normal);
  });

  it('refuses a short code without a request and resolves a framed one', async () => {
    const join = joiner();
    const nakama = useNakamaState();
    const resolve = vi.spyOn(nakama, 'resolveMatchCode').mockResolvedValue('m-7');
    const joined = vi.spyOn(match, 'joinOnlineMatch').mockResolvedValue({ status: 'joined' });
    expect(await join.joinByCode('abc')).toBe(false);
    expect(resolve).not.toHaveBeenCalled();
    expect(await join.joinByCode(' ab12 ')).toBe(true);
    expect(resolve).toHaveBeenCalledWith('AB12');
    expect(joined.mock.calls[0]?.[0]).toEqual({
      matchId: 'm-7',
      tableCode: '',
      tableName: null,
      joinCode: 'AB12',
    });
  });

  it.each([{ answer: null }, { answer: 'throws' }])(
    'shows the not-found dialog when the code resolves to $answer',
    async ({ answer }) => {
      const join = joiner();
      const nakama = useNakamaState();
      if (answer === null) vi.spyOn(nakama, 'resolveMatchCode').mockResolvedValue(null);
      else vi.spyOn(nakama, 'resolveMatchCode').mockRejectedValue(new Error('gone'));
      const joined = vi.spyOn(match, 'joinOnlineMatch');
      expect(await join.joinByCode('ZZ99')).toBe(false);
      expect(joined).not.toHaveBeenCalled();
      expect(useConsoleDialogs().current).toMatchObject({
        type: 'message',
        kind: 'error',
        content: 'Aucune partie trouvée pour ce code.',
      });
    },
  );

  it.each([
    { choice: false, forced: 0, result: false },
    { choice: true, forced: 1, result: true },
  ])(
    'asks before leaving the current match; a $choice answer joins $forced time(s) with force',
    async ({ choice, forced, result }) => {
      const join = joiner();
      const joined = vi
        .spyOn(match, 'joinOnlineMatch')
        .mockImplementation((_target, _router, options) =>
          Promise.resolve(
            options?.force === true ? { status: 'joined' } : { status: 'already_in_match' },
          ),
        );
      const answer = join.join({ matchId: 'm-2', tableCode: 'afm' });
      await flushPromises();
      const dialogs = useConsoleDialogs();
      expect(dialogs.current).toMatchObject({
        type: 'confirm',
        title: 'Vous êtes déjà dans une partie. La quitter et rejoindre celle-ci ?',
        confirmLabel: 'Rejoindre',
      });
      dialogs.resolveCurrent(choice);
      expect(await answer).toBe(result);
      expect(joined.mock.calls.filter((call) => call[2]?.force === true)).toHaveLength(forced);
    },
  );

  it.each([
    {
      status: { status: 'error', message: 'Partie pleine' },
      result: false,
      dialog: 'Partie pleine',
    },
    { status: { status: 'declined_install' }, result: false, dialog: null },
    { status: { status: 'joined' }, result: true, dialog: null },
  ] as const)('answers $result for $status.status', async ({ status, result, dialog }) => {
    const join = joiner();
    vi.spyOn(match, 'joinOnlineMatch').mockResolvedValue(status);
    expect(
      await join.join({ matchId: 'm-3', tableCode: 'afm', tableName: 'Attack From Mars' }),
    ).toBe(result);
    expect(useConsoleDialogs().current?.content ?? null).toBe(dialog);
  });
});

describe('playing a tournament from the console', () => {
  let api: ScriptedApi;
  const active = '/api/v1/tournaments/active';
  const participate = '/api/v1/tournaments/t1/participate';
  const record = (extra: Partial<Tournament> = {}): Tournament => ({
    publicId: 't1',
    name: 'Coupe de Mars',
    startsAt: '2026-12-01T00:00:00Z',
    endsAt: '2027-01-01T00:00:00Z',
    status: 'active',
    registered: false,
    autoRegister: false,
    advent: null,
    season: { publicId: 's1' },
    game: { code: 'afm', name: 'Attack From Mars', slug: 'afm' },
    nakamaLeaderboardId: '',
    winner: null,
    myResult: null,
    participants: 3,
    ...extra,
  });

  beforeEach(() => {
    api = scriptApi();
    api.answers.set(active, { data: [] });
    api.answers.set('/api/v1/seasons/current', { data: null });
    api.answers.set(participate, { data: { registered: true } });
  });
  afterEach(() => {
    resetTableInstallPromptForTests();
  });

  function setup(installed: string[] = ['afm']) {
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [
        { path: '/', component: Harness },
        { path: '/main/library/:code', name: 'main-library', component: Harness },
        { path: '/main/play', name: 'main-play', component: Harness },
      ],
    });
    useAppState().installationManifest = installed.map(
      (code) => ({ code, name: code, files: [] }) as unknown as InstalledTable,
    );
    const start = vi.spyOn(useSoloPlay(), 'startGame').mockResolvedValue(undefined);
    const wrapper = mount(Harness, { global: { plugins: [router, i18n] } });
    const player = wrapper.vm as unknown as ReturnType<typeof useConsolePlayTournament>;
    return { router, start, play: player.play };
  }

  it.each([
    { name: 'registered', extra: { registered: true } },
    { name: 'registered automatically', extra: { autoRegister: true } },
  ])('starts a tournament the player is $name in without joining', async ({ extra }) => {
    const { start, play } = setup();
    await play(record(extra));
    expect(api.count(participate)).toBe(0);
    expect(start).toHaveBeenCalledWith('afm', { tournamentId: 't1' });
  });

  it('joins first, then starts the refreshed record once the active list is read again', async () => {
    const { start, play } = setup();
    const order: string[] = [];
    api.answers.set(participate, { data: {} });
    start.mockImplementation(() => {
      order.push(
        `start after ${String(api.count(participate))} join, ${String(api.count(active))} load`,
      );
      return Promise.resolve();
    });
    // The active list as the server gives it after the join: the table moved to another code.
    api.answers.set(active, {
      data: [
        record({ registered: true, game: { code: 'mm', name: 'Medieval Madness', slug: 'mm' } }),
      ],
    });
    useAppState().installationManifest = ['afm', 'mm'].map(
      (code) => ({ code, name: code, files: [] }) as unknown as InstalledTable,
    );
    await play(record());
    expect(order).toEqual(['start after 1 join, 1 load']);
    expect(start).toHaveBeenCalledWith('mm', { tournamentId: 't1' });
  });

  it('falls back on the given record when the refreshed list lacks it', async () => {
    const { start, play } = setup();
    await play(record());
    expect(api.count(participate)).toBe(1);
    expect(start).toHaveBeenCalledWith('afm', { tournamentId: 't1' });
  });

  it('does not join when the caller says the tournament registers its players', async () => {
    const { start, play } = setup();
    await play(record(), { participate: false });
    expect(api.count(participate)).toBe(0);
    expect(start).toHaveBeenCalledWith('afm', { tournamentId: 't1' });
  });

  it('offers the install of a missing table through the tournament play, then opens it', async () => {
    const { router, start, play } = setup([]);
    const prompt = useTableInstallPrompt();
    const playing = play(record());
    await vi.waitFor(() => {
      expect(prompt.promptOpen.value).toBe(true);
    }, slowMachine);
    expect(api.count(participate)).toBe(1);
    expect(prompt.promptTableName.value).toBe('Attack From Mars');
    expect(prompt.promptDescriptionKey.value).toBe('tournament.tableInstall.description');
    prompt.dismissPrompt();
    await playing;
    expect(start).not.toHaveBeenCalled();
    expect(router.currentRoute.value.path).toBe('/');
  });

  it('installs a missing table when the player accepts, then starts the tournament game on it', async () => {
    const { router, start, play } = setup([]);
    api.answers.set('/api/v1/games/with-release', {
      data: [{ id: 7, code: 'afm', name: 'Attack From Mars' }],
    });
    const prompt = useTableInstallPrompt();
    const playing = play(record({ registered: true }));
    await vi.waitFor(() => {
      expect(prompt.promptOpen.value).toBe(true);
    }, slowMachine);
    const accepted = prompt.acceptInstall();
    await vi.waitFor(() => {
      expect(prompt.promptOpen.value).toBe(false);
    }, slowMachine);
    useAppState().installationManifest = [
      { code: 'afm', name: 'Attack From Mars', files: [] } as unknown as InstalledTable,
    ];
    await accepted;
    await playing;
    expect(start).toHaveBeenCalledWith('afm', { tournamentId: 't1' });
    expect(router.currentRoute.value.path).toBe('/');
  });

  it.each([
    { name: 'the join', fails: 'join' },
    { name: 'the start', fails: 'start' },
  ])('shows an error dialog when $name fails', async ({ fails }) => {
    const { start, play } = setup();
    if (fails === 'join') api.answers.set(participate, { status: 403 });
    else start.mockRejectedValue(new Error('VPX file not found'));
    const playing = play(record({ registered: fails === 'start' }));
    const dialogs = useConsoleDialogs();
    await vi.waitFor(() => {
      expect(dialogs.current).not.toBeNull();
    }, slowMachine);
    expect(dialogs.current).toMatchObject({ type: 'message', kind: 'error', title: 'Erreur' });
    expect(dialogs.current?.content).toBe(fails === 'join' ? 'boom' : 'VPX file not found');
    dialogs.resolveCurrent(true);
    await playing;
    expect(start).toHaveBeenCalledTimes(fails === 'join' ? 0 : 1);
  });

  it('ignores a second press while the join runs', async () => {
    const { start, play } = setup();
    const release = api.hold(participate);
    const first = play(record());
    await flushPromises();
    await play(record());
    expect(start).not.toHaveBeenCalled();
    release();
    await first;
    expect(api.count(participate)).toBe(1);
    expect(start).toHaveBeenCalledTimes(1);
  });
});
