import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import BelowFoldLater from './BelowFoldLater.vue';

// A scrolling column 600 pixels high holding the content.
function column() {
  return defineComponent(
    () => () =>
      h('div', { style: 'overflow-y: auto', 'data-column': '' }, [
        h(BelowFoldLater, null, () => h('p', { 'data-content': '' }, 'content')),
      ]),
  );
}

function placeBoxes(contentTop: number): void {
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
    this: HTMLElement,
  ) {
    const top = this.hasAttribute('data-column') ? 0 : contentTop;
    const bottom = this.hasAttribute('data-column') ? 600 : contentTop + 10;
    return { top, bottom, left: 0, right: 100, width: 100, height: bottom - top } as DOMRect;
  });
}

describe('content kept for after the first frame', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('is built at once where it starts in the view', async () => {
    placeBoxes(400);
    const wrapper = mount(column(), { attachTo: document.body });
    await nextTick();
    expect(wrapper.find('[data-content]').exists()).toBe(true);
    wrapper.unmount();
  });

  it('is built once a frame has been drawn where it starts below the view', async () => {
    vi.useFakeTimers();
    placeBoxes(900);
    const wrapper = mount(column(), { attachTo: document.body });
    await nextTick();
    expect(wrapper.find('[data-content]').exists()).toBe(false);
    expect(wrapper.find('[data-below-fold-later]').attributes('aria-hidden')).toBe('true');

    await vi.runAllTimersAsync();

    expect(wrapper.find('[data-content]').exists()).toBe(true);
    expect(wrapper.find('[data-below-fold-later]').exists()).toBe(false);
    wrapper.unmount();
  });
});
