import { flushPromises, mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../i18n';
import { createFakeShim } from '../native/fake-shim';
import PlaySoloView from './PlaySoloView.vue';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('player page', () => {
  it('moves its window to the top right once, when its player window is ready', async () => {
    const shim = createFakeShim(() => Promise.resolve(null), 'game-window');
    vi.stubGlobal('__TAVRIX__', shim);
    const wrapper = mount(PlaySoloView, { global: { plugins: [i18n] } });
    await flushPromises();
    expect(wrapper.find('[role="progressbar"]').exists()).toBe(true);

    shim.deliver('vpx-player-window-ready', null);
    shim.deliver('vpx-player-window-ready', null);
    await flushPromises();
    expect(wrapper.find('[role="progressbar"]').exists()).toBe(false);
    expect(shim.calls.filter((c) => c.cmd === 'plugin:positioner|move_window')).toEqual([
      { cmd: 'plugin:positioner|move_window', args: { position: 'TopRight' } },
    ]);
    wrapper.unmount();
  });
});
