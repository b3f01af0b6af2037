import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { apiBaseUrl } from '../api/headers';
import { createFakeShim } from '../native/fake-shim';
import PlayerAvatar from './PlayerAvatar.vue';

beforeEach(() => {
  setActivePinia(createPinia());
  vi.stubGlobal('__TAVRIX__', createFakeShim());
});

describe('a player’s avatar', () => {
  const own = `${apiBaseUrl()}/media/avatars/12/a.webp`;

  it.each([
    [own, own],
    ['https://tracker.example.net/a.png', null],
    [`${apiBaseUrl()}.tracker.example.net/a.png`, null],
    ['data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
  ])('from %j shows %j over the initials', (src, shown) => {
    const wrapper = mount(PlayerAvatar, { props: { name: 'Zoé Martin', src } });
    const picture = wrapper.find('img');
    expect(picture.exists() ? picture.attributes('src') : null).toBe(shown);
    expect(wrapper.text()).toContain('ZM');
    wrapper.unmount();
  });
});
