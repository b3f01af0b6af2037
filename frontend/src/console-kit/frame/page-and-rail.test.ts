import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref, type VNodeChild } from 'vue';
import ConsoleFocusable from '../ConsoleFocusable.vue';
import ConsoleFocusZone from '../ConsoleFocusZone.vue';
import { consoleScopeKey, useConsoleFocus } from '../focus';
import * as sounds from '../../ui/sounds';
import ConsolePage from './ConsolePage.vue';
import ConsoleRail from './ConsoleRail.vue';

// A component that renders what it is given.
const host = (render: () => VNodeChild) => defineComponent({ setup: () => render });

const settle = async () => {
  await flushPromises();
  await nextTick();
  await nextTick();
};

// Layout by data attributes: data-top and data-height in page content coordinates,
// data-left and data-width inside a rail's track.
function layOut(this: HTMLElement): DOMRect {
  const page = this.closest<HTMLElement>('[data-console-page]');
  const scroll = page?.scrollTop ?? 0;
  if (this.dataset.consolePage !== undefined)
    return DOMRect.fromRect({ x: 0, y: 0, width: 1000, height: 1000 });
  const top = Number(this.dataset.top ?? 0) - scroll;
  return DOMRect.fromRect({ x: 0, y: top, width: 100, height: Number(this.dataset.height ?? 50) });
}

describe('the page scroll', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.spyOn(sounds, 'playMove').mockImplementation(() => undefined);
    vi.spyOn(sounds, 'playRefusal').mockImplementation(() => undefined);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(layOut);
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(1000);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    delete (HTMLElement.prototype as Partial<HTMLElement>).scrollTo;
    document.body.innerHTML = '';
  });

  async function focusIn(
    zones: { name: string; top: number; height: number; items: number[] }[],
    last: number,
  ) {
    const scrollTo = vi.fn();
    HTMLElement.prototype.scrollTo = scrollTo;
    const wrapper = mount(
      host(() =>
        h(ConsolePage, null, () =>
          zones.map((zone) =>
            h(
              ConsoleFocusZone,
              {
                name: zone.name,
                kind: 'column',
                'data-top': zone.top,
                'data-height': zone.height,
              },
              () =>
                zone.items.map((top) =>
                  h(ConsoleFocusable, { 'data-top': top, 'data-height': 50 }, () => String(top)),
                ),
            ),
          ),
        ),
      ),
      {
        attachTo: document.body,
        global: { provide: { [consoleScopeKey as symbol]: 'page-test' } },
      },
    );
    const focus = useConsoleFocus();
    focus.setPageScope('page-test', '/test', zones[0]?.name ?? null);
    await settle();
    scrollTo.mockClear();
    for (let i = 0; i < last; i += 1) {
      focus.move('down');
      await settle();
    }
    return { wrapper, scrollTo, focus };
  }

  it('brings a short zone below into view whole, with the margin', async () => {
    // The second zone, 300 high at 1500: its end plus the margin of 120 sits at the bottom.
    const { wrapper, scrollTo, focus } = await focusIn(
      [
        { name: 'top', top: 0, height: 100, items: [0] },
        { name: 'low', top: 1500, height: 300, items: [1500, 1600] },
      ],
      1,
    );
    expect(focus.focusedEl?.textContent).toBe('1500');
    expect(scrollTo).toHaveBeenCalledWith({ top: 920, behavior: 'smooth' });
    wrapper.unmount();
  });

  it('brings only the item of a tall zone into view', async () => {
    const { wrapper, scrollTo, focus } = await focusIn(
      [
        { name: 'top', top: 0, height: 100, items: [0] },
        { name: 'tall', top: 1200, height: 2000, items: [1200, 2500] },
      ],
      2,
    );
    expect(focus.focusedEl?.textContent).toBe('2500');
    // The item, 50 high at 2500: 2500 + 50 + 120 - 1000.
    expect(scrollTo).toHaveBeenLastCalledWith({ top: 1670, behavior: 'smooth' });
    wrapper.unmount();
  });

  it('stays when the focus is already in view', async () => {
    const { wrapper, scrollTo } = await focusIn(
      [
        { name: 'top', top: 0, height: 100, items: [0] },
        { name: 'near', top: 300, height: 100, items: [300] },
      ],
      1,
    );
    expect(scrollTo).not.toHaveBeenCalled();
    wrapper.unmount();
  });
});

describe('the rail', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.spyOn(sounds, 'playMove').mockImplementation(() => undefined);
    vi.spyOn(sounds, 'playRefusal').mockImplementation(() => undefined);
    // Tiles 200 wide, 20 apart, in a viewport 1000 wide.
    vi.spyOn(HTMLElement.prototype, 'offsetLeft', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return Number(this.dataset.index ?? 0) * 220;
    });
    vi.spyOn(HTMLElement.prototype, 'offsetWidth', 'get').mockReturnValue(200);
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockReturnValue(1000);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (
      this: HTMLElement,
    ) {
      return DOMRect.fromRect({
        x: Number(this.dataset.index ?? 0) * 220,
        y: 0,
        width: 200,
        height: 100,
      });
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  async function rail(count: number, anchor: 'start' | 'center') {
    const wrapper = mount(
      host(() =>
        h(ConsoleRail, { name: 'tables', anchor }, () =>
          Array.from({ length: count }, (_, i) =>
            h(ConsoleFocusable, { 'data-index': i, key: i }, () => String(i)),
          ),
        ),
      ),
      {
        attachTo: document.body,
        global: { provide: { [consoleScopeKey as symbol]: 'page-rail' } },
      },
    );
    const focus = useConsoleFocus();
    focus.setPageScope('page-rail', '/rail', 'tables');
    await settle();
    const offset = () =>
      (wrapper.element as HTMLElement).querySelector<HTMLElement>('.c-rail__track')?.style
        .transform;
    return { wrapper, focus, offset };
  }

  it('keeps a short start rail still and brings the last of 20 tiles to the right edge', async () => {
    const short = await rail(3, 'start');
    short.focus.move('right');
    await settle();
    short.focus.move('right');
    await settle();
    expect(short.focus.focusedEl?.textContent).toBe('2');
    expect(short.offset()).toBe('translateX(0px)');
    short.wrapper.unmount();

    const long = await rail(20, 'start');
    for (let i = 0; i < 19; i += 1) {
      long.focus.move('right');
      await settle();
    }
    expect(long.focus.focusedEl?.textContent).toBe('19');
    // The track ends at 19 * 220 + 200 = 4380.
    expect(long.offset()).toBe('translateX(-3380px)');
    long.wrapper.unmount();
  });

  it('keeps the caption under the focused tile when the tiles change places', async () => {
    vi.spyOn(HTMLElement.prototype, 'offsetLeft', 'get').mockImplementation(function (
      this: HTMLElement,
    ) {
      return Array.from(this.parentElement?.children ?? []).indexOf(this) * 220;
    });
    const order = ref(['a', 'b', 'c']);
    const wrapper = mount(
      host(() =>
        h(
          ConsoleRail,
          { name: 'tables' },
          {
            default: () =>
              order.value.map((code) => h(ConsoleFocusable, { key: code }, () => code)),
            caption: () => h('p', 'caption'),
          },
        ),
      ),
      {
        attachTo: document.body,
        global: { provide: { [consoleScopeKey as symbol]: 'page-rail' } },
      },
    );
    const focus = useConsoleFocus();
    focus.setPageScope('page-rail', '/rail', 'tables');
    await settle();
    const caption = () =>
      (wrapper.element as HTMLElement).querySelector<HTMLElement>('.c-rail__caption')?.style
        .transform;
    focus.move('right');
    await settle();
    expect(focus.focusedEl?.textContent).toBe('b');
    expect(caption()).toBe('translateX(220px)');

    order.value = ['b', 'a', 'c'];
    await settle();
    expect(focus.focusedEl?.textContent).toBe('b');
    expect(caption()).toBe('translateX(0px)');
    wrapper.unmount();
  });

  it('centres the focused tile of a centre rail', async () => {
    const centred = await rail(5, 'center');
    expect(centred.offset()).toBe('translateX(400px)');
    centred.focus.move('right');
    await settle();
    expect(centred.offset()).toBe('translateX(180px)');
    centred.wrapper.unmount();
  });
});
