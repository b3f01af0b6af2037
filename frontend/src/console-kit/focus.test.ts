/* eslint-disable vue/one-component-per-file -- small layouts built for the tests */
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia, type Pinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, provide, ref, type PropType } from 'vue';
import {
  hintsOf,
  mergeActions,
  useConsoleActionRegistry,
  useConsoleActions,
  type ConsoleActionMap,
  type ConsoleActionSpec,
} from './action-registry';
import ConsoleFocusable from './ConsoleFocusable.vue';
import ConsoleFocusZone from './ConsoleFocusZone.vue';
import { consoleScopeKey, useConsoleFocus } from './focus';
import * as sounds from '../ui/sounds';

// jsdom lays nothing out: each element says its rectangle in data-rect="x y w h".
beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const [x = 0, y = 0, w = 0, hgt = 0] = (this.getAttribute('data-rect') ?? '')
      .split(' ')
      .map(Number);
    return new DOMRect(x, y, w, hgt);
  });
  vi.spyOn(sounds, 'playMove');
  vi.spyOn(sounds, 'playRefusal');
  vi.spyOn(sounds, 'playSelect');
});

interface ZoneSpec {
  name: string;
  kind?: 'row' | 'column' | 'grid';
  enter?: 'remember' | 'first' | 'nearest';
  at: [number, number];
  count: number;
  disabled?: number[];
}

// A scope of zones laid out as rows of 100 px items.
const Scope = defineComponent({
  props: {
    scope: { type: String, required: true },
    zones: { type: Array as PropType<ZoneSpec[]>, required: true },
  },
  emits: ['select'],
  setup(props, { emit }) {
    provide(consoleScopeKey, props.scope);
    return () =>
      props.zones.map((z) =>
        h(
          ConsoleFocusZone,
          {
            key: z.name,
            name: z.name,
            kind: z.kind ?? 'row',
            enter: z.enter ?? 'remember',
            'data-rect': `${String(z.at[0])} ${String(z.at[1])} ${String(z.count * 100)} 100`,
          },
          () =>
            Array.from({ length: z.count }, (_, i) =>
              h(
                ConsoleFocusable,
                {
                  key: i,
                  'data-id': `${z.name}-${String(i)}`,
                  'data-rect': `${String(z.at[0] + i * 100)} ${String(z.at[1])} 90 90`,
                  disabled: z.disabled?.includes(i) ?? false,
                  onSelect: () => {
                    emit('select', `${z.name}-${String(i)}`);
                  },
                },
                () => `${z.name} ${String(i)}`,
              ),
            ),
        ),
      );
  },
});

let pinia: Pinia;

function focusedId(): string | null {
  const el = useConsoleFocus(pinia).focusedEl;
  return el?.getAttribute('data-id') ?? null;
}

async function page(zones: ZoneSpec[], memoryKey = '/console/home', scope = 'page-1') {
  useConsoleFocus(pinia).setPageScope(scope, memoryKey);
  const wrapper = mount(Scope, {
    props: { scope, zones },
    global: { plugins: [pinia] },
    attachTo: document.body,
  });
  await flushPromises();
  return wrapper;
}

beforeEach(() => {
  pinia = createPinia();
  setActivePinia(pinia);
});

afterEach(() => {
  document.body.innerHTML = '';
});

describe('console focus', () => {
  const twoRows: ZoneSpec[] = [
    { name: 'top', at: [0, 0], count: 3 },
    { name: 'bottom', at: [0, 200], count: 4, disabled: [1] },
  ];

  it('focuses the highest zone on mount, moves with the move sound and refuses at the edge', async () => {
    await page(twoRows);
    const focus = useConsoleFocus(pinia);
    expect(focusedId()).toBe('top-0');
    expect(document.activeElement?.getAttribute('data-id')).toBe('top-0');
    focus.move('right');
    expect(focusedId()).toBe('top-1');
    expect(sounds.playMove).toHaveBeenCalledTimes(1);
    focus.move('up');
    expect(focusedId()).toBe('top-1');
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
    // Straight below top-1 is a disabled item: the nearest usable one takes the focus.
    focus.move('down');
    expect(focusedId()).toBe('bottom-0');
    focus.move('right');
    expect(focusedId()).toBe('bottom-2');
  });

  it('activates with the select sound first and refuses a disabled item', async () => {
    const wrapper = await page([{ name: 'row', at: [0, 0], count: 2, disabled: [1] }]);
    const focus = useConsoleFocus(pinia);
    focus.activate();
    expect(sounds.playSelect).toHaveBeenCalledTimes(1);
    expect(wrapper.emitted('select')).toEqual([['row-0']]);
    focus.focusItemByUid(focus.focusedItemUid ?? '');
    // Jump onto the disabled item through the pointer path is not possible: focus it
    // directly, the way a mouse would, and activate.
    const disabled = wrapper.find('[data-id="row-1"]');
    expect(disabled.attributes('aria-disabled')).toBe('true');
    expect(disabled.attributes('disabled')).toBeUndefined();
    await disabled.trigger('click');
    expect(wrapper.emitted('select')).toHaveLength(1);
  });

  it('moves the focus into a dialog and back onto the item focused before', async () => {
    await page(twoRows);
    const focus = useConsoleFocus(pinia);
    focus.move('right');
    focus.move('right');
    expect(focusedId()).toBe('top-2');
    focus.pushScope('modal-1', 'dialog-actions');
    const dialog = mount(Scope, {
      props: {
        scope: 'modal-1',
        zones: [
          { name: 'dialog-body', at: [500, 500], count: 1 },
          { name: 'dialog-actions', at: [500, 700], count: 2 },
        ],
      },
      global: { plugins: [pinia] },
      attachTo: document.body,
    });
    await flushPromises();
    expect(focus.hasModal).toBe(true);
    expect(focusedId()).toBe('dialog-actions-0');
    // The page's zones are out of reach while the dialog is open.
    focus.move('up');
    expect(focusedId()).toBe('dialog-body-0');
    focus.move('left');
    expect(focusedId()).toBe('dialog-body-0');
    focus.popScope('modal-1');
    dialog.unmount();
    await flushPromises();
    expect(focusedId()).toBe('top-2');
  });

  it('restores the remembered item of a page, and enters a "first" zone on its first item', async () => {
    const zones: ZoneSpec[] = [
      { name: 'rail', at: [0, 0], count: 5 },
      { name: 'tabs', at: [0, 200], count: 4, enter: 'first' },
    ];
    let wrapper = await page(zones, '/console/home', 'page-a');
    const focus = useConsoleFocus(pinia);
    focus.move('right');
    focus.move('right');
    focus.move('down');
    focus.move('right');
    expect(focusedId()).toBe('tabs-1');
    focus.move('up');
    expect(focusedId()).toBe('rail-2');
    wrapper.unmount();
    focus.clearPageScope('page-a');

    wrapper = await page(zones, '/console/library', 'page-b');
    expect(focusedId()).toBe('rail-0');
    wrapper.unmount();
    focus.clearPageScope('page-b');

    await page(zones, '/console/home', 'page-c');
    await nextTick();
    expect(focusedId()).toBe('rail-2');
    focus.move('down');
    expect(focusedId()).toBe('tabs-0');
  });

  it('jumps five items inside the zone and refuses at its end', async () => {
    await page([{ name: 'grid', at: [0, 0], count: 8 }]);
    const focus = useConsoleFocus(pinia);
    focus.jump(5);
    expect(focusedId()).toBe('grid-5');
    focus.jump(5);
    expect(focusedId()).toBe('grid-7');
    focus.jump(5);
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
    focus.jump(-5);
    expect(focusedId()).toBe('grid-2');
  });

  it('takes the focus back when the focused item goes away', async () => {
    const shown = ref(3);
    const wrapper = mount(
      defineComponent({
        setup() {
          provide(consoleScopeKey, 'page-x');
          return () =>
            h(ConsoleFocusZone, { name: 'row', 'data-rect': '0 0 300 100' }, () =>
              Array.from({ length: shown.value }, (_, i) =>
                h(ConsoleFocusable, {
                  key: i,
                  'data-id': `row-${String(i)}`,
                  'data-rect': `${String(i * 100)} 0 90 90`,
                }),
              ),
            );
        },
      }),
      { global: { plugins: [pinia] }, attachTo: document.body },
    );
    const focus = useConsoleFocus(pinia);
    focus.setPageScope('page-x', '/console/x');
    await flushPromises();
    focus.move('right');
    focus.move('right');
    expect(focusedId()).toBe('row-2');
    shown.value = 2;
    await flushPromises();
    expect(focusedId()).toBe('row-0');
    wrapper.unmount();
  });
});

describe('the action registry', () => {
  const label = (text: string): ConsoleActionSpec => ({ label: text });

  it.each<[string, ConsoleActionMap[], Record<string, string | undefined>]>([
    [
      'a later entry replaces an action of an earlier one',
      [{ x: label('Trier') }, { x: label('Filtrer') }],
      { x: 'Filtrer' },
    ],
    [
      'a hidden action neither replaces nor removes an earlier one',
      [{ x: label('Trier') }, { x: { label: 'Caché', visible: false } }],
      { x: 'Trier' },
    ],
    [
      'an empty action is skipped',
      [{ y: label('Profil') }, { y: {} }, { y: null }],
      { y: 'Profil' },
    ],
  ])('%s', (_name, sources, expected) => {
    const merged = mergeActions(sources);
    expect(
      Object.fromEntries(Object.entries(merged).map(([k, v]) => [k, v?.label ?? undefined])),
    ).toEqual(expected);
  });

  it('lists hints in the bar order, and never the directions, tabNext or pageNext', () => {
    const all = Object.fromEntries(
      [
        'up',
        'down',
        'left',
        'right',
        'confirm',
        'back',
        'x',
        'y',
        'tabPrev',
        'tabNext',
        'pagePrev',
        'pageNext',
        'menu',
        'view',
      ].map((a) => [a, { label: a }]),
    );
    expect(hintsOf(all).map((hint) => hint.action)).toEqual([
      'tabPrev',
      'pagePrev',
      'view',
      'y',
      'x',
      'confirm',
      'back',
    ]);
    expect(hintsOf({ x: { handler: () => undefined } })).toEqual([]);
  });

  it('gives the top scope its actions: a dialog hides the page, and a hint alone has no handler', () => {
    const registry = useConsoleActionRegistry(pinia);
    const focus = useConsoleFocus(pinia);
    focus.setPageScope('page-r', '/console/r');
    const calls: string[] = [];
    const visible = ref(true);
    const Page = defineComponent({
      setup() {
        useConsoleActions(
          () => ({
            x: { label: 'Effacer', handler: () => calls.push('page x'), visible: visible.value },
            confirm: { label: 'Ouvrir' },
          }),
          'page-r',
        );
        return () => h('div');
      },
    });
    const wrapper = mount(Page, { global: { plugins: [pinia] } });
    expect(registry.hints).toEqual([
      { action: 'x', label: 'Effacer' },
      { action: 'confirm', label: 'Ouvrir' },
    ]);
    expect(registry.dispatch('x')).toBe(true);
    expect(registry.dispatch('confirm')).toBe(false);
    // The entry's actions are a function: they are read again on each change.
    visible.value = false;
    expect(registry.has('x')).toBe(false);
    expect(registry.hints.map((hint) => hint.action)).toEqual(['confirm']);
    visible.value = true;

    focus.pushScope('modal-r');
    registry.add({ uid: 'a-dialog', scopeId: 'modal-r', actions: { back: { label: 'Fermer' } } });
    expect(registry.hints).toEqual([{ action: 'back', label: 'Fermer' }]);
    expect(registry.dispatch('x')).toBe(false);
    focus.popScope('modal-r');
    registry.remove('a-dialog');
    expect(registry.has('x')).toBe(true);
    wrapper.unmount();
    expect(registry.entries).toEqual([]);
    expect(calls).toEqual(['page x']);
  });
});
