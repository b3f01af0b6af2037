import { mount, type VueWrapper } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref, type Ref } from 'vue';
import WindowedList from './WindowedList.vue';
import {
  columnsFor,
  keyTarget,
  lineTops,
  linesInView,
  scrollToShow,
  windowParts,
} from './windowed-list';

describe('windowed list arithmetic', () => {
  it('fits as many columns as an auto-filled grid', () => {
    const cases: [number, number, number, number][] = [
      [0, 160, 20, 1],
      [159, 160, 20, 1],
      [340, 160, 20, 2],
      [339, 160, 20, 1],
      [1000, 160, 20, 5],
      [500, 0, 0, 1],
    ];
    for (const [width, min, gap, columns] of cases)
      expect(columnsFor(width, min, gap), `${String(width)}px`).toBe(columns);
  });

  it('finds the lines a view reaches, none for an empty list or a view beside it', () => {
    const tops = lineTops(100, () => 20, 0);
    expect(tops[100]).toBe(2000);
    expect(linesInView(tops, 0, 0, 100)).toEqual({ first: 0, end: 5 });
    expect(linesInView(tops, 0, 30, 50)).toEqual({ first: 1, end: 3 });
    expect(linesInView(tops, 0, 1990, 2500)).toEqual({ first: 99, end: 100 });
    expect(linesInView(tops, 0, 2000, 2100)).toEqual({ first: 0, end: 0 });
    expect(linesInView(tops, 0, -300, -10)).toEqual({ first: 0, end: 0 });
    expect(
      linesInView(
        lineTops(0, () => 20, 0),
        0,
        0,
        100,
      ),
    ).toEqual({ first: 0, end: 0 });
  });

  it('stands spacers for the lines left out, a gap after each as after a line', () => {
    const tops = lineTops(10, () => 100, 20);
    expect(tops[10]).toBe(10 * 120 - 20);
    const parts = windowParts(tops, 20, { first: 4, end: 6 }, 8);
    expect(parts).toEqual([
      { kind: 'spacer', from: 0, to: 4, height: 4 * 120 - 20 },
      { kind: 'line', line: 4 },
      { kind: 'line', line: 5 },
      { kind: 'spacer', from: 6, to: 8, height: 2 * 120 - 20 },
      { kind: 'line', line: 8 },
      { kind: 'spacer', from: 9, to: 10, height: 100 },
    ]);
    // What the parts stand for adds up to the list's height.
    const drawn = parts.reduce((sum, p) => sum + (p.kind === 'spacer' ? p.height : 100), 0);
    expect(drawn + (parts.length - 1) * 20).toBe(tops[10]);
    expect(windowParts(tops, 20, { first: 0, end: 0 }, null)).toEqual([
      { kind: 'spacer', from: 0, to: 10, height: tops[10] },
    ]);
    expect(
      windowParts(
        lineTops(0, () => 1, 0),
        0,
        { first: 0, end: 0 },
        null,
      ),
    ).toEqual([]);
  });

  it('moves by a key through a list and a grid', () => {
    // key, from, count, columns, page lines, grid, to
    const cases: [string, number, number, number, number, boolean, number | null][] = [
      ['ArrowDown', 0, 10, 1, 3, false, 1],
      ['ArrowDown', 9, 10, 1, 3, false, null],
      ['ArrowUp', 0, 10, 1, 3, false, null],
      ['ArrowRight', 0, 10, 1, 3, false, null],
      ['Home', 7, 10, 1, 3, false, 0],
      ['End', 2, 10, 1, 3, false, 9],
      ['PageDown', 2, 10, 1, 3, false, 5],
      ['PageDown', 8, 10, 1, 3, false, 9],
      ['PageUp', 2, 10, 1, 3, false, 0],
      ['Enter', 2, 10, 1, 3, false, null],
      ['ArrowDown', 0, 0, 1, 3, false, null],
      ['ArrowDown', 1, 10, 4, 1, true, 5],
      // From the last full line down to the shorter last one.
      ['ArrowDown', 7, 10, 4, 1, true, 9],
      ['ArrowDown', 9, 10, 4, 1, true, null],
      ['ArrowUp', 5, 10, 4, 1, true, 1],
      ['ArrowRight', 3, 10, 4, 1, true, 4],
      ['ArrowLeft', 0, 10, 4, 1, true, null],
      ['PageDown', 1, 10, 4, 1, true, 5],
    ];
    for (const [key, from, count, columns, page, grid, to] of cases)
      expect(keyTarget(key, from, count, columns, page, grid), `${key} from ${String(from)}`).toBe(
        to,
      );
  });

  it('scrolls a line into view by the least distance', () => {
    expect(scrollToShow(50, 70, 0, 100)).toBe(0);
    expect(scrollToShow(120, 140, 0, 100)).toBe(40);
    expect(scrollToShow(20, 40, 100, 100)).toBe(-80);
    expect(scrollToShow(100, 400, 0, 100)).toBe(100);
  });
});

// A page laid out by hand: a scroller of `view` pixels at the top of the window, lines of
// `row` pixels, the list's width as set.
interface Layout {
  view: number;
  row: number;
  width: number;
  scrollTop: number;
}
let layout: Layout;
let resized: (() => void)[] = [];

class FakeResizeObserver {
  constructor(private readonly callback: () => void) {
    resized.push(() => {
      this.callback();
    });
  }
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

function rectOf(element: Element): DOMRect {
  const box = (top: number, height: number) =>
    ({ top, height, bottom: top + height, left: 0, right: 0, width: 0, x: 0, y: top }) as DOMRect;
  if (element.hasAttribute('data-windowed-index')) return box(0, layout.row);
  if (element.hasAttribute('data-windowed-list')) return box(-layout.scrollTop, 0);
  return box(0, layout.view);
}

beforeEach(() => {
  layout = { view: 100, row: 20, width: 400, scrollTop: 0 };
  resized = [];
  vi.stubGlobal('ResizeObserver', FakeResizeObserver);
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
    callback(0);
    return 1;
  });
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    return rectOf(this);
  });
  Element.prototype.scrollIntoView = () => {
    // No layout to scroll in this document.
  };
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

interface Row {
  id: string;
}
const rowsOf = (count: number, prefix = 'r'): Row[] =>
  Array.from({ length: count }, (_, i) => ({ id: `${prefix}${String(i + 1)}` }));

function mountList(items: Ref<Row[]>, extra: Record<string, unknown> = {}): VueWrapper {
  const Host = defineComponent({
    setup() {
      return () =>
        h('div', { style: 'overflow-y: auto', 'data-scroller': '' }, [
          h(
            WindowedList<Row>,
            { items: items.value, itemKey: (row: Row) => row.id, estimatedSize: 20, ...extra },
            { default: ({ item }: { item: Row }) => h('span', item.id) },
          ),
        ]);
    },
  });
  const wrapper = mount(Host, { attachTo: document.body });
  const scroller = wrapper.get('[data-scroller]').element as HTMLElement;
  Object.defineProperty(scroller, 'clientHeight', { get: () => layout.view });
  Object.defineProperty(scroller, 'scrollTop', {
    get: () => layout.scrollTop,
    set: (value: number) => {
      layout.scrollTop = value;
    },
  });
  Object.defineProperty(wrapper.get('[data-windowed-list]').element, 'clientWidth', {
    get: () => layout.width,
  });
  return wrapper;
}

async function settle(): Promise<void> {
  for (const callback of resized) callback();
  await nextTick();
  await nextTick();
}

const drawn = (wrapper: VueWrapper) =>
  wrapper.findAll('[data-windowed-index]').map((item) => item.text());
const focusedText = () => (document.activeElement as HTMLElement | null)?.textContent ?? '';

async function press(wrapper: VueWrapper, key: string): Promise<void> {
  const target = document.activeElement ?? wrapper.get('[data-windowed-index]').element;
  target.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  for (let i = 0; i < 4; i += 1) await nextTick();
}

describe('WindowedList', () => {
  it('draws nothing for an empty list and ignores its keys', async () => {
    const wrapper = mountList(ref([]));
    await settle();
    expect(wrapper.findAll('[data-windowed-index]')).toHaveLength(0);
    expect(wrapper.findAll('[data-windowed-spacer]')).toHaveLength(0);
    wrapper.unmount();
  });

  it('gives one row its place of one, Tab and the focus for every key', async () => {
    const wrapper = mountList(ref(rowsOf(1)));
    await settle();
    const only = wrapper.get('[data-windowed-index="0"]');
    expect(only.attributes()).toMatchObject({
      'aria-posinset': '1',
      'aria-setsize': '1',
      tabindex: '0',
    });
    (only.element as HTMLElement).focus();
    for (const key of ['ArrowDown', 'ArrowUp', 'End', 'Home', 'PageDown']) {
      await press(wrapper, key);
      expect(focusedText(), key).toBe('r1');
    }
    wrapper.unmount();
  });

  it('draws the rows in view and reaches the last of 1,000 by the keyboard, with its place', async () => {
    const wrapper = mountList(ref(rowsOf(1000)));
    await settle();
    expect(drawn(wrapper).length).toBeLessThan(20);
    expect(drawn(wrapper)[0]).toBe('r1');
    const spacer = wrapper.get('[data-windowed-spacer]');
    expect(spacer.attributes('aria-hidden')).toBe('true');
    expect(wrapper.findAll('[tabindex="0"]')).toHaveLength(1);

    (wrapper.get('[data-windowed-index="0"]').element as HTMLElement).focus();
    await press(wrapper, 'End');
    expect(focusedText()).toBe('r1000');
    expect(document.activeElement?.getAttribute('aria-posinset')).toBe('1000');
    expect(document.activeElement?.getAttribute('aria-setsize')).toBe('1000');
    expect(document.activeElement?.getAttribute('tabindex')).toBe('0');
    expect(layout.scrollTop).toBe(1000 * 20 - 100);
    expect(drawn(wrapper)).not.toContain('r1');

    await press(wrapper, 'ArrowUp');
    expect(focusedText()).toBe('r999');
    await press(wrapper, 'PageUp');
    expect(Number(focusedText().slice(1))).toBeLessThan(999);
    wrapper.unmount();
  });

  it('keeps the focused row drawn when it scrolls out, and the focus when its row goes away', async () => {
    const items = ref(rowsOf(1000));
    const wrapper = mountList(items);
    await settle();
    (wrapper.get('[data-windowed-index="2"]').element as HTMLElement).focus();

    layout.scrollTop = 10_000;
    wrapper.get('[data-scroller]').element.dispatchEvent(new Event('scroll'));
    await settle();
    expect(drawn(wrapper)).toContain('r3');
    expect(drawn(wrapper)).toContain('r501');
    expect(focusedText()).toBe('r3');

    // New data without the focused row: the row now at its place takes the focus.
    items.value = rowsOf(1000, 'n');
    for (let i = 0; i < 6; i += 1) await nextTick();
    expect(focusedText()).toBe('n3');
    expect(wrapper.get('[data-scroller]').element.contains(document.activeElement)).toBe(true);
    wrapper.unmount();
  });

  it('lays a grid out again when its width changes, and moves down by its columns', async () => {
    const wrapper = mountList(ref(rowsOf(50)), { minColumnWidth: 100, gap: 0 });
    await settle();
    const list = wrapper.get('[data-windowed-list]').element as HTMLElement;
    expect(list.style.gridTemplateColumns).toBe('repeat(4, minmax(0, 1fr))');
    (wrapper.get('[data-windowed-index="0"]').element as HTMLElement).focus();
    await press(wrapper, 'ArrowDown');
    expect(focusedText()).toBe('r5');

    layout.width = 200;
    await settle();
    expect(list.style.gridTemplateColumns).toBe('repeat(2, minmax(0, 1fr))');
    await press(wrapper, 'ArrowDown');
    expect(focusedText()).toBe('r7');
    await press(wrapper, 'ArrowRight');
    expect(focusedText()).toBe('r8');
    wrapper.unmount();
  });
});
