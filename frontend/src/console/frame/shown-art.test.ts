import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Trophy } from 'lucide-vue-next';
import type { Component } from 'vue';
import { createFakeShim } from '../../native/fake-shim';
import { resetMediaCacheForTests } from '../../catalogue/media-cache';
import { slowMachine } from '../../test/wait';
import ConsoleCapsule from './ConsoleCapsule.vue';
import ConsoleCard from './ConsoleCard.vue';
import ConsoleCategoryTile from './ConsoleCategoryTile.vue';

const first = 'https://cdn.example.org/media/7/og/cover.webp';
const second = 'https://cdn.example.org/media/8/og/cover.webp';

beforeEach(() => {
  setActivePinia(createPinia());
  vi.stubGlobal('__TAVRIX__', createFakeShim());
  resetMediaCacheForTests();
});

afterEach(() => {
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
});

const tiles: { name: string; tile: Component; props: Record<string, unknown>; css: string }[] = [
  {
    name: 'capsule',
    tile: ConsoleCapsule,
    props: { title: 'Twilight Zone' },
    css: '.c-capsule__cover',
  },
  {
    name: 'card',
    tile: ConsoleCard,
    props: { title: 'Coupe', icon: Trophy },
    css: '.c-card__cover',
  },
  {
    name: 'category tile',
    tile: ConsoleCategoryTile,
    props: { label: 'Nouveautés', icon: Trophy },
    css: '.c-category__cover',
  },
];

describe('the art of the console tiles', () => {
  it.each(tiles)(
    'a $name without its picture draws its fallback, and tries a new one',
    async (row) => {
      const wrapper = mount(row.tile, { props: { ...row.props, cover: null } });
      expect(wrapper.find(row.css).exists()).toBe(false);

      await wrapper.setProps({ cover: first });
      expect(wrapper.find(row.css).attributes('src')).toBe(first);

      // A picture that cannot be had: refused, unreachable or not a picture.
      await wrapper.find(row.css).trigger('error');
      expect(wrapper.find(row.css).exists()).toBe(false);
      if (row.tile !== ConsoleCategoryTile)
        expect(wrapper.find('[data-art-fallback]').exists()).toBe(true);
      else expect(wrapper.find('.c-category__label').text()).toBe('Nouveautés');

      await wrapper.setProps({ cover: second });
      expect(wrapper.find(row.css).attributes('src')).toBe(second);
      wrapper.unmount();
    },
  );

  it('shows the table name in a capsule whose picture and logo both fail', async () => {
    const wrapper = mount(ConsoleCapsule, {
      props: { title: 'Twilight Zone', code: 'tz', cover: first, logo: second },
    });
    await wrapper.find('.c-capsule__cover').trigger('error');
    let logo = wrapper.find('.c-capsule__logo--fallback');
    await vi.waitFor(() => {
      logo = wrapper.find('.c-capsule__logo--fallback');
      expect(logo.exists()).toBe(true);
    }, slowMachine);
    await logo.trigger('error');
    await flushPromises();
    expect(wrapper.find('.c-capsule__logo--fallback').exists()).toBe(false);
    expect(wrapper.find('[data-art-fallback] .c-capsule__name').text()).toBe('Twilight Zone');
    wrapper.unmount();
  });
});
