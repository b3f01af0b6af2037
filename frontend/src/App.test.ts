import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import App from './App.vue';

describe('App', () => {
  it('shows the product heading and the built version', () => {
    const wrapper = mount(App);
    expect(wrapper.get('h1').text()).toBe('Tavrix');
    expect(wrapper.text()).toContain(__BUILD_SETTINGS__.version);
  });
});
