import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';
import { i18n } from '../../i18n';
import { useConsoleActionRegistry } from '../action-registry';
import ConsoleFocusable from '../ConsoleFocusable.vue';
import ConsoleFocusZone from '../ConsoleFocusZone.vue';
import { useConsoleFocus } from '../focus';
import { useVirtualKeyboard } from '../keyboard/virtual-keyboard';
import * as sounds from '../../ui/sounds';
import ConsoleModal from '../dialogs/ConsoleModal.vue';
import ConsoleOptionSelector from './ConsoleOptionSelector.vue';
import ConsoleStepper from './ConsoleStepper.vue';
import ConsoleTextField from './ConsoleTextField.vue';

const settle = async () => {
  await flushPromises();
  await nextTick();
  await nextTick();
};

// A dialog holding a button, then a selector without wrap and a stepper under it.
function dialog() {
  const level = ref('low');
  const volume = ref(0.9);
  const Host = defineComponent({
    setup() {
      return () =>
        h(ConsoleModal, { open: true, preferredZone: 'buttons' }, () => [
          h(ConsoleFocusZone, { name: 'buttons', kind: 'row' }, () =>
            h(ConsoleFocusable, null, () => 'OK'),
          ),
          h(ConsoleFocusZone, { name: 'fields', kind: 'column' }, () => [
            h(ConsoleOptionSelector<string>, {
              label: 'Niveau',
              options: [
                { value: 'low', label: 'Bas' },
                { value: 'high', label: 'Haut' },
              ],
              wrap: false,
              modelValue: level.value,
              'onUpdate:modelValue': (value: string) => {
                level.value = value;
              },
            }),
            h(ConsoleStepper, {
              label: 'Volume',
              min: 0,
              max: 1,
              step: 0.1,
              modelValue: volume.value,
              'onUpdate:modelValue': (value: number) => {
                volume.value = value;
              },
            }),
          ]),
        ]);
    },
  });
  const wrapper = mount(Host, { attachTo: document.body, global: { plugins: [i18n] } });
  return { wrapper, level, volume };
}

// The button on top, the two rows under it, 100 px apart.
function layOut(this: HTMLElement): DOMRect {
  const zone = this.dataset.consoleZone;
  const text = this.textContent;
  let top = 0;
  if (zone === 'fields' || text.startsWith('Niveau')) top = 100;
  else if (text.startsWith('Volume')) top = 200;
  const height = zone === 'fields' ? 200 : 80;
  return DOMRect.fromRect({ x: 0, y: top, width: 300, height });
}

describe('field rows in a dialog', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(layOut);
    vi.spyOn(sounds, 'playMove').mockImplementation(() => undefined);
    vi.spyOn(sounds, 'playRefusal').mockImplementation(() => undefined);
    vi.spyOn(sounds, 'playBack').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('take left and right in the dialog’s scope, only for the focused row', async () => {
    const { wrapper, level, volume } = dialog();
    await settle();
    const focus = useConsoleFocus();
    const registry = useConsoleActionRegistry();
    expect(focus.hasModal).toBe(true);
    expect(focus.focusedEl?.textContent).toBe('OK');
    // Elsewhere, left and right are the focus's.
    expect(registry.has('left')).toBe(false);
    expect(registry.has('right')).toBe(false);

    focus.move('down');
    await settle();
    expect(focus.focusedEl?.textContent).toContain('Niveau');
    vi.mocked(sounds.playMove).mockClear();
    const press = async (action: 'left' | 'right') => {
      expect(registry.dispatch(action)).toBe(true);
      await settle();
    };
    await press('right');
    expect(level.value).toBe('high');
    expect(sounds.playMove).toHaveBeenCalledTimes(1);
    // No wrap: the last option refuses and keeps its value.
    await press('right');
    expect(level.value).toBe('high');
    expect(sounds.playRefusal).toHaveBeenCalledTimes(1);
    expect(volume.value).toBe(0.9);

    focus.move('down');
    await settle();
    expect(focus.focusedEl?.textContent).toContain('Volume');
    await press('right');
    expect(volume.value).toBe(1);
    expect(document.querySelector('[data-stepper-value]')?.textContent).toBe('1.0');
    await press('right');
    expect(volume.value).toBe(1);
    expect(sounds.playRefusal).toHaveBeenCalledTimes(2);
    await press('left');
    expect(volume.value).toBe(0.9);
    expect(document.querySelector('[data-stepper-value]')?.textContent).toBe('0.9');
    expect(level.value).toBe('high');
    wrapper.unmount();
  });
});

describe('the text field', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
  });

  function field(initial: string) {
    const value = ref(initial);
    const wrapper = mount(ConsoleTextField, {
      props: {
        label: 'Nom du match',
        placeholder: 'Sans nom',
        modelValue: value.value,
        'onUpdate:modelValue': (next: string) => {
          value.value = next;
        },
      },
      global: { plugins: [i18n] },
    });
    return { wrapper, value };
  }

  it('asks the keyboard with its label, value and limits, and keeps the trimmed answer', async () => {
    const { wrapper, value } = field('old');
    const keyboard = useVirtualKeyboard();
    await wrapper.trigger('click');
    expect(keyboard.request).toEqual({
      title: 'Nom du match',
      initial: 'old',
      placeholder: 'Sans nom',
      maxLength: 40,
      layout: 'text',
    });
    keyboard.state = { value: '  abc ', layer: 'letters', shift: false };
    keyboard.submit();
    await flushPromises();
    expect(value.value).toBe('abc');
  });

  it('reads its label and its value with a pause between them', () => {
    const { wrapper } = field('');
    expect(wrapper.text()).toBe('Nom du match, Sans nom');
  });

  it('keeps its value on a cancel and takes an empty answer', async () => {
    const { wrapper, value } = field('old');
    const keyboard = useVirtualKeyboard();
    await wrapper.trigger('click');
    keyboard.cancel();
    await flushPromises();
    expect(value.value).toBe('old');

    await wrapper.trigger('click');
    keyboard.state = { value: '   ', layer: 'letters', shift: false };
    keyboard.submit();
    await flushPromises();
    expect(value.value).toBe('');
  });
});
