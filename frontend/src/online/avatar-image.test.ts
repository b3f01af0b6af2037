import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { apiBaseUrl } from '../api/headers';
import { resetMediaCacheForTests } from '../api/media-cache';
import { stubEmptyMediaShell } from '../test/media-shell';
import { inlineAddress, nestedUseSvg, pngBytes } from '../test/pictures';
import PlayerAvatar from './PlayerAvatar.vue';

let downloads: string[] = [];
beforeEach(() => {
  setActivePinia(createPinia());
  downloads = stubEmptyMediaShell();
});
afterEach(() => {
  resetMediaCacheForTests();
  vi.unstubAllGlobals();
});

describe('a player’s avatar', () => {
  const own = `${apiBaseUrl()}/media/avatars/12/a.webp`;
  const png = inlineAddress('image/png', pngBytes(96, 96));

  it.each([
    {
      name: 'a service picture, from its checked copy',
      src: own,
      shown: /^tavrix-asset:.*avatar-/,
      fetched: [own],
    },
    {
      name: 'a picture from elsewhere',
      src: 'https://tracker.example.net/a.png',
      shown: null,
      fetched: [],
    },
    {
      name: 'a look-alike host',
      src: `${apiBaseUrl()}.tracker.example.net/a.png`,
      shown: null,
      fetched: [],
    },
    { name: 'an inline PNG', src: png, shown: png, fetched: [] },
    {
      name: 'the nested <use> SVG as an inline address',
      src: `data:image/svg+xml,${encodeURIComponent(nestedUseSvg())}`,
      shown: null,
      fetched: [],
    },
    {
      name: 'a 30000 x 30000 inline PNG',
      src: inlineAddress('image/png', pngBytes(30000, 30000)),
      shown: null,
      fetched: [],
    },
  ])('from $name shows over the initials', async ({ src, shown, fetched }) => {
    const wrapper = mount(PlayerAvatar, { props: { name: 'Zoé Martin', src } });
    await flushPromises();
    const picture = wrapper.find('img');
    const seen = picture.exists() ? (picture.attributes('src') ?? '') : null;
    if (shown instanceof RegExp) expect(seen).toMatch(shown);
    else expect(seen).toBe(shown);
    expect(downloads).toEqual(fetched);
    expect(wrapper.text()).toContain('ZM');
    wrapper.unmount();
  });

  it('never shows a service picture from its address, even before its copy exists', () => {
    const wrapper = mount(PlayerAvatar, { props: { name: 'Zoé Martin', src: own } });
    expect(wrapper.find('img').exists()).toBe(false);
    wrapper.unmount();
  });
});
