import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Trophy } from 'lucide-vue-next';
import type { Component } from 'vue';
import { djb2Base36 } from '..';
import { stubEmptyMediaShell } from '../../test/media-shell';
import { resetMediaCacheForTests } from '../../api/media-cache';
import { apiBaseUrl } from '../../api/headers';
import { slowMachine } from '../../test/wait';
import ConsoleCapsule from './ConsoleCapsule.vue';
import ConsoleCard from './ConsoleCard.vue';
import ConsoleCategoryTile from './ConsoleCategoryTile.vue';

const first = `${apiBaseUrl()}/media/7/og/cover.webp`;
const second = `${apiBaseUrl()}/media/8/og/cover.webp`;
const elsewhere = 'https://tracker.example.net/media/9/og/cover.webp';
// Where the media cache keeps a picture: the fake shell's media folder.
const cached = (url: string): unknown =>
  expect.stringMatching(new RegExp(`^tavrix-asset://.*console-art-${djb2Base36(url)}\\.webp$`));

let downloads: string[] = [];

beforeEach(() => {
  setActivePinia(createPinia());
  downloads = stubEmptyMediaShell();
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
      await vi.waitFor(() => {
        expect(wrapper.find(row.css).attributes('src')).toEqual(cached(first));
      }, slowMachine);
      expect(downloads).toEqual([first]);

      // A picture that cannot be had: refused, unreachable or not a picture.
      await wrapper.find(row.css).trigger('error');
      expect(wrapper.find(row.css).exists()).toBe(false);
      if (row.tile !== ConsoleCategoryTile)
        expect(wrapper.find('[data-art-fallback]').exists()).toBe(true);
      else expect(wrapper.find('.c-category__label').text()).toBe('Nouveautés');

      await wrapper.setProps({ cover: second });
      await vi.waitFor(() => {
        expect(wrapper.find(row.css).attributes('src')).toEqual(cached(second));
      }, slowMachine);
      wrapper.unmount();
    },
  );

  it.each(tiles)('a $name neither fetches nor shows a picture from another host', async (row) => {
    const wrapper = mount(row.tile, { props: { ...row.props, cover: elsewhere } });
    await flushPromises();
    expect(wrapper.find(row.css).exists()).toBe(false);
    expect(downloads).toEqual([]);
    wrapper.unmount();
  });

  it('shows the table name in a capsule whose picture and logo both fail', async () => {
    const wrapper = mount(ConsoleCapsule, {
      props: { title: 'Twilight Zone', code: 'tz', cover: first, logo: second },
    });
    await vi.waitFor(() => {
      expect(wrapper.find('.c-capsule__cover').exists()).toBe(true);
    }, slowMachine);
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
