import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { queryClient } from '../api/query-client';
import type { Season, Tournament } from '../competition';
import { i18n, setI18nLocale } from '../i18n';
import { catalogueGame as game, slideContext as context } from '../test/home-fixtures';
import { createFakeShim } from '../native/fake-shim';
import { motionTimings, noteActivity, startMotion } from '../ui/motion';
import HomeHero from './HomeHero.vue';
import { buildFeed, newsRows, recentRows, useHomeFeed, type NewsItem } from './home-feed';
import {
  buildSlides,
  dailyPick,
  fnv1a,
  slideContent,
  todayText,
  type HeroSlide,
  type SlideContext,
  type SlideInputs,
} from './home-slides';

function tournament(publicId: string, extra: Partial<Tournament> = {}): Tournament {
  return {
    publicId,
    name: `Cup ${publicId}`,
    startsAt: '2026-12-01T00:00:00Z',
    endsAt: '2026-12-20T18:00:00Z',
    status: 'active',
    registered: false,
    autoRegister: false,
    advent: null,
    season: null,
    game: { code: 'afm', name: 'Attack From Mars', slug: 'afm' },
    nakamaLeaderboardId: '',
    winner: null,
    myResult: null,
    participants: 0,
    ...extra,
  };
}

const season: Season = {
  publicId: 's1',
  name: 'Winter season',
  slug: 'winter',
  startsAt: '2026-12-01T00:00:00Z',
  endsAt: '2027-01-01T00:00:00Z',
  status: 'active',
  isCurrent: true,
  tournamentCount: 3,
};

function inputs(part: Partial<SlideInputs> = {}): SlideInputs {
  return {
    tournaments: [],
    installedCodes: [],
    lastPlayedCode: null,
    recent: [],
    season: null,
    catalogue: [],
    today: '2026-12-15',
    ...part,
  };
}

const keys = (slides: HeroSlide[]) => slides.map((slide) => slide.key);

describe('hero slides', () => {
  const catalogue = [game('afm'), game('mm'), game('tz')];

  it.each<[string, Partial<SlideInputs>, string[]]>([
    [
      'nothing installed, no tournament, no season: new tables and the table of the day',
      { recent: [game('mm'), game('tz')], catalogue },
      ['new:mm', 'new:tz', 'daily:2026-12-15:afm'],
    ],
    ['no recent table and an empty catalogue as well: the empty slide', {}, ['empty']],
    [
      'nothing known while a source is still loading: the waiting slide',
      { pending: true },
      ['loading'],
    ],
    [
      'a source still loading does not hold back what is known',
      { pending: true, installedCodes: ['mm'] },
      ['continue:mm'],
    ],
    [
      'the last played table still installed is continued',
      {
        installedCodes: ['mm', 'afm'],
        lastPlayedCode: 'afm',
        catalogue: [game('afm'), game('mm')],
      },
      ['continue:afm', `daily:2026-12-15:mm`],
    ],
    [
      'an advent tournament comes before a normal one; the season shows its table',
      {
        tournaments: [
          tournament('t1'),
          tournament('t2', {
            advent: { dayNumber: 15 },
            game: { code: 'tz', name: 'TZ', slug: 'tz' },
          }),
        ],
        season,
      },
      ['tournament:t2', 'season:s1'],
    ],
    [
      'at most three new tables, none installed, none without a code',
      {
        installedCodes: ['a'],
        recent: [game('a'), game(null), game('b'), game('c'), game('d'), game('e')],
      },
      ['continue:a', 'new:b', 'new:c', 'new:d'],
    ],
  ])('%s', (_name, part, expected) => {
    expect(keys(buildSlides(inputs(part)))).toEqual(expected);
  });

  it('continues with the first installed table, as a discovery, once the last played is gone', () => {
    const slides = buildSlides(inputs({ installedCodes: ['mm', 'afm'], lastPlayedCode: 'gone' }));
    expect(slides[0]).toMatchObject({ kind: 'continue', code: 'mm', resumed: false });
    setI18nLocale('en');
    expect(slideContent(slides[0] as HeroSlide, context()).eyebrow).toBe('Discover');
  });

  it('gives the season slide the first tournament’s table for its art', () => {
    const slides = buildSlides(inputs({ tournaments: [tournament('t1')], season }));
    expect(slides.find((s) => s.kind === 'season')?.code).toBe('afm');
  });
});

describe('table of the day', () => {
  const games = ['tz', 'afm', 'mm', 'cv', 'ij'].map((code) => game(code));

  it('hashes with 32-bit FNV-1a', () => {
    expect(fnv1a('')).toBe(2166136261);
    expect(fnv1a('a')).toBe(0xe40c292c);
    expect(fnv1a('foobar')).toBe(0xbf9cf968);
  });

  it('is the same for every player with the same catalogue, whatever its order', () => {
    const used = new Set<string>();
    const picks = [games, [...games].reverse(), [...games.slice(2), ...games.slice(0, 2)]].map(
      (list) => dailyPick(list, used, new Set(), '2026-12-15')?.code,
    );
    const sorted = ['afm', 'cv', 'ij', 'mm', 'tz'];
    expect(picks).toEqual(Array(3).fill(sorted[fnv1a('2026-12-15') % 5]));
  });

  it('changes with the local date at midnight', () => {
    expect(todayText(new Date(2026, 11, 15, 23, 59, 59))).toBe('2026-12-15');
    expect(todayText(new Date(2026, 11, 16, 0, 0, 1))).toBe('2026-12-16');
    expect(todayText(new Date(987, 0, 5))).toBe('0987-01-05');
  });

  it.each<[string, string[], string[], string | null]>([
    ['prefers a table not installed', ['afm', 'cv', 'ij', 'mm'], [], 'tz'],
    [
      'falls back to installed tables when all are installed',
      ['afm', 'cv', 'ij', 'mm', 'tz'],
      [],
      null,
    ],
    ['leaves out the tables other slides use', [], ['afm', 'cv', 'ij', 'mm'], 'tz'],
    ['has nothing when every table is used', [], ['afm', 'cv', 'ij', 'mm', 'tz'], null],
  ])('%s', (_name, installed, used, expected) => {
    const pick = dailyPick(games, new Set(used), new Set(installed), '2026-12-15');
    if (expected !== null) expect(pick?.code).toBe(expected);
    else if (used.length === 5) expect(pick).toBeNull();
    else expect(pick?.code).toBe(['afm', 'cv', 'ij', 'mm', 'tz'][fnv1a('2026-12-15') % 5]);
  });
});

describe('hero slide content', () => {
  beforeEach(() => {
    setI18nLocale('en');
  });
  afterEach(() => {
    setI18nLocale('fr');
  });

  const continueSlide: HeroSlide = {
    kind: 'continue',
    key: 'continue:afm',
    code: 'afm',
    resumed: true,
  };

  it.each<[string, HeroSlide, Partial<SlideContext>, Record<string, unknown>]>([
    [
      'a resumed table with its last play and a rank',
      continueSlide,
      { lastPlayed: '2 hours ago', best: { state: 'ranked', best: { rank: 4, score: '1,200' } } },
      {
        eyebrow: 'Continue · 2 hours ago',
        title: 'Attack From Mars',
        text: 'Your ranking · #4 · 1,200',
      },
    ],
    [
      'a resumed table without a last play time, unranked',
      continueSlide,
      { best: { state: 'unranked', best: null } },
      { eyebrow: 'Continue', text: 'Set your first score' },
    ],
    ['no score text while loading', continueSlide, {}, { text: '', busy: false }],
    [
      'the launching label while a solo game starts',
      continueSlide,
      { soloBusy: true },
      {
        busy: true,
        primary: {
          label: 'Launching…',
          action: { kind: 'play', code: 'afm', name: 'Attack From Mars' },
        },
      },
    ],
    [
      'a tournament the player is not registered for',
      { kind: 'tournament', key: 'tournament:t1', code: 'afm', tournament: tournament('t1') },
      {},
      {
        eyebrow: 'Tournament in progress',
        title: 'Cup t1',
        text: 'On Attack From Mars, until 20 Dec 2026, 19:00. Climb the season standings.',
        secondary: null,
      },
    ],
    [
      'an advent door',
      {
        kind: 'tournament',
        key: 'tournament:t2',
        code: 'afm',
        tournament: tournament('t2', { advent: { dayNumber: 15 }, autoRegister: true }),
      },
      {},
      {
        eyebrow: 'Advent calendar · door 15',
        title: 'Attack From Mars',
        text: "Today's table is out! Tournament until 20 Dec 2026, 19:00, automatic registration.",
        secondary: { label: 'Open the calendar', action: { kind: 'advent' } },
      },
    ],
    [
      'a season with days left, unranked',
      { kind: 'season', key: 'season:s1', code: null, season },
      { seasonDaysLeft: 1 },
      {
        eyebrow: 'Current season · 1 day left',
        text: 'Play a tournament to enter the season standings.',
        dmd: { rank: '#--', points: '0 pts' },
      },
    ],
    [
      'a season over, ranked fifth with a gap',
      { kind: 'season', key: 'season:s1', code: null, season },
      { seasonDaysLeft: 0, standing: { rank: 5, points: 12345, toPodium: 120 } },
      {
        eyebrow: 'Current season',
        text: "You're #5. 120 more points to reach the podium.",
        dmd: { rank: '#5', points: '12 345 pts' },
      },
    ],
    [
      'a season, second on the podium',
      { kind: 'season', key: 'season:s1', code: null, season },
      { seasonDaysLeft: 3, standing: { rank: 2, points: 10, toPodium: null } },
      {
        eyebrow: 'Current season · 3 days left',
        text: "You're #2, on the podium. Hold on until the season ends.",
      },
    ],
    [
      'a new table',
      {
        kind: 'new',
        key: 'new:mm',
        code: 'mm',
        game: game('mm', { name: 'Medieval Madness', brand: null }),
      },
      {},
      {
        eyebrow: 'New table',
        title: 'Medieval Madness',
        text: '1995',
        primary: { label: 'Discover', action: { kind: 'table', code: 'mm' } },
      },
    ],
    [
      'an installed table of the day plays',
      { kind: 'daily', key: 'daily:x:afm', code: 'afm', game: game('afm'), installed: true },
      {},
      {
        eyebrow: 'Table of the day',
        text: 'Bally · 1995',
        primary: {
          label: 'Play now',
          action: { kind: 'play', code: 'afm', name: 'Attack From Mars' },
        },
      },
    ],
    [
      'the empty slide',
      { kind: 'empty', key: 'empty', code: null },
      {},
      {
        eyebrow: 'No table installed yet',
        title: 'Install a table to start playing',
        primary: { label: 'Browse tables', action: { kind: 'store' } },
      },
    ],
  ])('%s', (_name, slide, part, expected) => {
    expect(slideContent(slide, context(part))).toMatchObject(expected);
  });

  it('offers the season standings of a registered tournament that belongs to a season', () => {
    const slide: HeroSlide = {
      kind: 'tournament',
      key: 'tournament:t1',
      code: 'afm',
      tournament: tournament('t1', { registered: true, season: { publicId: 's1' } }),
    };
    expect(slideContent(slide, context())).toMatchObject({
      primary: { label: 'Play tournament' },
      secondary: { label: 'Season standings', action: { kind: 'competition', publicId: 's1' } },
    });
  });
});

const news = (
  id: number,
  publishedAt: string | null,
  createdAt: string | null = null,
): NewsItem => ({
  id,
  title: `News ${String(id)}`,
  description: null,
  content: null,
  publishedAt,
  createdAt,
});

describe('home feed', () => {
  it('reads a list or a data list, and sorts recent tables newest first', () => {
    expect(newsRows([news(1, null)])).toHaveLength(1);
    expect(newsRows({ data: [news(1, null), { id: 2 }] })).toHaveLength(1);
    expect(newsRows({ error: 'x' })).toEqual([]);
    const rows = recentRows({
      data: [
        game('a', { id: 1, createdAt: '2026-01-01T00:00:00Z' }),
        game('b', { id: 2, createdAt: '2026-03-01T00:00:00Z' }),
        game('c', { id: 3, createdAt: '2026-01-01T00:00:00Z' }),
      ],
    });
    expect(rows.map((r) => r.code)).toEqual(['b', 'c', 'a']);
  });

  it('puts the newest news first, then the rest by date, a missing date counting as 0', () => {
    const cards = buildFeed(
      [news(1, '2026-01-01T00:00:00Z'), news(2, null, '2026-05-01T00:00:00Z'), news(3, null)],
      [
        game('a', { createdAt: '2026-06-01T00:00:00Z' }),
        game(null, { createdAt: '2026-07-01T00:00:00Z' }),
        game('b', { createdAt: '2026-02-01T00:00:00Z' }),
      ],
    );
    expect(cards.map((c) => c.key)).toEqual(['news:2', 'table:a', 'table:b', 'news:1', 'news:3']);
  });

  it('shows a single news item featured with nothing else', () => {
    expect(buildFeed([news(9, null)], []).map((c) => c.key)).toEqual(['news:9']);
  });

  it('keeps only the first four recent tables with a code', () => {
    const recent = ['a', 'b', 'c', 'd', 'e'].map((code) => game(code));
    expect(buildFeed([], recent).map((c) => c.key)).toEqual([
      'table:a',
      'table:b',
      'table:c',
      'table:d',
    ]);
  });

  it('fetches the news again when the interface language changes', async () => {
    setActivePinia(createPinia());
    const invalidate = vi.spyOn(queryClient, 'invalidateQueries').mockResolvedValue();
    vi.stubGlobal(
      'fetch',
      vi.fn(() => new Promise(() => undefined)),
    );
    const wrapper = mount(
      defineComponent({
        setup() {
          useHomeFeed();
          return () => h('div');
        },
      }),
      { global: { plugins: [i18n] } },
    );
    expect(invalidate).not.toHaveBeenCalled();
    setI18nLocale('en');
    await nextTick();
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['v1.news.latest'] });
    wrapper.unmount();
    setI18nLocale('fr');
    invalidate.mockRestore();
    vi.unstubAllGlobals();
  });
});

describe('hero carousel', () => {
  const slides: HeroSlide[] = [
    { kind: 'new', key: 'new:a', code: 'a', game: game('a') },
    { kind: 'new', key: 'new:b', code: 'b', game: game('b') },
  ];

  function mountHero(
    reduced: boolean,
    list: HeroSlide[] = slides,
    attachTo?: HTMLElement,
    stubs: Record<string, boolean> = {},
  ) {
    vi.stubGlobal(
      'matchMedia',
      vi.fn(() => ({ matches: reduced, addEventListener: vi.fn(), removeEventListener: vi.fn() })),
    );
    setActivePinia(createPinia());
    return mount(HomeHero, {
      props: {
        slides: list,
        content: (slide: HeroSlide) => slideContent(slide, context()),
        artFor: () => ({ poster: null, banner: null, hero: null, cover: null, logo: null }),
      },
      global: { plugins: [i18n], stubs },
      ...(attachTo === undefined ? {} : { attachTo }),
    });
  }

  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const shownKey = (wrapper: ReturnType<typeof mountHero>) =>
    wrapper.get('[data-slide-key]').attributes('data-slide-key');

  const fillScale = (wrapper: ReturnType<typeof mountHero>) =>
    Number(
      /scaleX\(([\d.]+)\)/.exec(wrapper.get('[data-dot-fill]').attributes('style') ?? '')?.[1],
    );

  describe('slide timer', () => {
    beforeEach(() => {
      vi.useFakeTimers();
    });
    afterEach(() => {
      vi.useRealTimers();
    });

    it('fills the dot over nine seconds of running time and shows the next slide', async () => {
      const wrapper = mountHero(false);
      expect(wrapper.get('[data-dot-fill]').classes()).toContain('dot-fill');
      await vi.advanceTimersByTimeAsync(4500);
      expect(fillScale(wrapper)).toBeCloseTo(0.5, 1);
      await vi.advanceTimersByTimeAsync(4500);
      expect(shownKey(wrapper)).toBe('new:b');
      expect(fillScale(wrapper)).toBe(0);
      wrapper.unmount();
    });

    it('pauses while hovered and goes on from where it stopped', async () => {
      const wrapper = mountHero(false);
      await vi.advanceTimersByTimeAsync(3000);
      await wrapper.get('[data-home-hero]').trigger('mouseenter');
      await vi.advanceTimersByTimeAsync(60_000);
      expect(shownKey(wrapper)).toBe('new:a');
      expect(fillScale(wrapper)).toBeCloseTo(1 / 3, 1);
      await wrapper.get('[data-home-hero]').trigger('mouseleave');
      await vi.advanceTimersByTimeAsync(6000);
      expect(shownKey(wrapper)).toBe('new:b');
      wrapper.unmount();
    });

    it('pauses while the focus is inside and goes on once it has left', async () => {
      const outside = document.createElement('button');
      document.body.append(outside);
      const wrapper = mountHero(false, slides, document.body);
      const primary = wrapper.get<HTMLElement>('[data-hero-primary]').element;
      primary.focus();
      await wrapper.get('[data-home-hero]').trigger('focusin');
      await vi.advanceTimersByTimeAsync(60_000);
      expect(shownKey(wrapper)).toBe('new:a');
      expect(document.activeElement).toBe(primary);
      outside.focus();
      await wrapper.get('[data-hero-primary]').trigger('focusout', { relatedTarget: outside });
      await vi.advanceTimersByTimeAsync(9000);
      expect(shownKey(wrapper)).toBe('new:b');
      wrapper.unmount();
      outside.remove();
    });

    it('pauses while the player is at rest', async () => {
      const stop = startMotion(document);
      const wrapper = mountHero(false);
      await vi.advanceTimersByTimeAsync(motionTimings.restAfterMs + 30_000);
      // It ran up to the rest only: one slide on, then held.
      expect(shownKey(wrapper)).toBe('new:b');
      const held = fillScale(wrapper);
      await vi.advanceTimersByTimeAsync(30_000);
      expect(fillScale(wrapper)).toBe(held);
      noteActivity();
      await vi.advanceTimersByTimeAsync(1000);
      expect(fillScale(wrapper)).toBeGreaterThan(held);
      wrapper.unmount();
      stop();
    });

    it.each([
      ['reduced motion', true, slides],
      ['a single slide', false, slides.slice(0, 1)],
    ])('never advances by itself with %s', async (_name, reduced, list) => {
      const wrapper = mountHero(reduced, list);
      const fill = wrapper.get('[data-dot-fill]');
      expect(fill.classes()).not.toContain('dot-fill');
      await vi.advanceTimersByTimeAsync(60_000);
      expect(shownKey(wrapper)).toBe('new:a');
      wrapper.unmount();
    });
  });

  it('names each dot after its slide, with its place among them', () => {
    const wrapper = mountHero(true);
    const names = wrapper.findAll('[data-hero-dot]').map((dot) => dot.attributes('aria-label'));
    const titles = slides.map((slide) => slideContent(slide, context()).title);
    expect(names).toEqual(
      titles.map((title, i) => `${title} (${String(i + 1)} sur ${String(slides.length)})`),
    );
    expect(new Set(names).size).toBe(slides.length);
    wrapper.unmount();
  });

  it("moves the focus to the new slide's dot when the slide under it changes", async () => {
    const wrapper = mountHero(true, slides, document.body);
    wrapper.get<HTMLElement>('[data-hero-primary]').element.focus();
    await wrapper.setProps({ slides: [...slides].reverse() });
    await nextTick();
    expect(shownKey(wrapper)).toBe('new:b');
    expect(document.activeElement).toBe(wrapper.findAll('[data-hero-dot]')[0]?.element);
    wrapper.unmount();
  });

  it('swaps the slide in one step where the view draws without a GPU', async () => {
    vi.stubGlobal('__TAVRIX__', { ...createFakeShim(), rendering: 'software' });
    const wrapper = mountHero(true, slides, undefined, { transition: false });
    await wrapper.findAll('[data-hero-dot]')[1]?.trigger('click');
    await nextTick();
    // No paint of the old slide leaving or of the new one coming in unseen.
    expect(
      wrapper.findAll('[data-slide-key]').map((slide) => slide.attributes('data-slide-key')),
    ).toEqual(['new:b']);
    expect(wrapper.find('[class*="hero-slide-"]').exists()).toBe(false);
    wrapper.unmount();
  });

  it('moves a slide shown before back into the page instead of building it again', async () => {
    const wrapper = mountHero(true);
    const first = wrapper.get('[data-slide-key]').element;
    await wrapper.findAll('[data-hero-dot]')[1]?.trigger('click');
    await nextTick();
    expect(shownKey(wrapper)).toBe('new:b');
    expect(first.isConnected).toBe(false);
    await wrapper.findAll('[data-hero-dot]')[0]?.trigger('click');
    await nextTick();
    expect(wrapper.get('[data-slide-key]').element).toBe(first);
    expect(wrapper.findAll('[data-slide-key]')).toHaveLength(1);
    wrapper.unmount();
  });

  it('shows the slide of a clicked dot and starts over when the slides change', async () => {
    const wrapper = mountHero(true);
    await wrapper.findAll('[data-hero-dot]')[1]?.trigger('click');
    await nextTick();
    expect(shownKey(wrapper)).toBe('new:b');
    await wrapper.setProps({ slides: [...slides, { kind: 'empty', key: 'empty', code: null }] });
    await nextTick();
    expect(shownKey(wrapper)).toBe('new:a');
    wrapper.unmount();
  });
});
