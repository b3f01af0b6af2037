import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ArtSources } from '../catalogue';
import { i18n } from '../i18n';
import { catalogueGame as game, slideContext } from '../test/home-fixtures';
import HomeHero from './HomeHero.vue';
import { slideContent, type HeroSlide } from './home-slides';

const warmed = vi.hoisted(() => ({ shown: vi.fn(), blurred: vi.fn() }));
vi.mock('../catalogue', async (original) => ({
  ...(await original<typeof import('../catalogue')>()),
  warmShownArt: warmed.shown,
  warmBlurredArt: warmed.blurred,
}));

const context = slideContext({ tableName: (code) => code, formatNumber: (value) => String(value) });

const slides: HeroSlide[] = ['a', 'b', 'c'].map((code) => ({
  kind: 'new',
  key: `new:${code}`,
  code,
  game: game(code),
}));

// Table "c" has only a logo: the backdrop shows none.
const artFor = (code: string): ArtSources => ({
  poster: null,
  banner: null,
  hero: code === 'c' ? null : `https://media.example/${code}-hero.jpg`,
  cover: null,
  logo: code === 'c' ? 'https://media.example/c-logo.png' : null,
});

function mountHero(updates: { count: number } = { count: 0 }) {
  vi.stubGlobal(
    'matchMedia',
    vi.fn(() => ({ matches: false, addEventListener: vi.fn(), removeEventListener: vi.fn() })),
  );
  setActivePinia(createPinia());
  return mount(HomeHero, {
    props: { slides, content: (slide: HeroSlide) => slideContent(slide, context), artFor },
    global: {
      plugins: [i18n],
      mixins: [
        {
          updated(this: { $options: { __name?: string } }) {
            if (this.$options.__name === 'HomeHero') updates.count += 1;
          },
        },
      ],
    },
  });
}

const shownKey = (wrapper: ReturnType<typeof mountHero>) =>
  wrapper.get('[data-slide-key]').attributes('data-slide-key');

describe('hero slide show', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    warmed.shown.mockClear();
    warmed.blurred.mockClear();
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("makes the next slide's art and backdrop ready while the slides run", async () => {
    const wrapper = mountHero();
    expect(warmed.shown).toHaveBeenCalledWith('b', artFor('b'), 'hero');
    expect(warmed.blurred).toHaveBeenCalledWith('b', artFor('b'));
    await vi.advanceTimersByTimeAsync(9000);
    expect(shownKey(wrapper)).toBe('new:b');
    // The next one has a logo and no backdrop picture.
    expect(warmed.shown).toHaveBeenLastCalledWith('c', artFor('c'), 'hero');
    expect(warmed.blurred).not.toHaveBeenCalledWith('c', expect.anything());
    wrapper.unmount();
  });

  it('makes nothing ready while the slides are held', async () => {
    const wrapper = mountHero();
    await wrapper.get('[data-home-hero]').trigger('mouseenter');
    await wrapper.findAll('[data-hero-dot]')[1]?.trigger('click');
    expect(shownKey(wrapper)).toBe('new:b');
    expect(warmed.shown).not.toHaveBeenCalledWith('c', expect.anything(), 'hero');
    await wrapper.get('[data-home-hero]').trigger('mouseleave');
    expect(warmed.shown).toHaveBeenLastCalledWith('c', artFor('c'), 'hero');
    wrapper.unmount();
  });

  it("fills the dot without rendering the hero again at each of the timer's steps", async () => {
    const updates = { count: 0 };
    const wrapper = mountHero(updates);
    const before = wrapper.get('[data-dot-fill]').attributes('style');
    await vi.advanceTimersByTimeAsync(5000);
    expect(wrapper.get('[data-dot-fill]').attributes('style')).not.toBe(before);
    expect(updates.count).toBe(0);
    wrapper.unmount();
  });
});
