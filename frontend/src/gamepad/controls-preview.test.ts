import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n, setI18nLocale, t } from '../i18n';
import { resetAppConfigForTests } from '../app-state/app-config';
import { createFakeStoreShim } from '../test/fake-store-shim';
import { gamepadPreviewSections, previewKeyboardRows } from './controls-preview';
import ControlsPreview from './ControlsPreview.vue';
import ControlsPreviewDialog from './ControlsPreviewDialog.vue';

const translate = (key: string) => t(key);
const keyOf = (rows: ReturnType<typeof previewKeyboardRows>, code: string) =>
  rows.flat().find((key) => key.code === code);

describe('keyboard preview rows', () => {
  it('drop the arrow row and keep the five rows above it, Space the widest key', () => {
    const rows = previewKeyboardRows('en', new Map(), translate);
    expect(rows).toHaveLength(5);
    expect(rows.flat().some((key) => key.code.startsWith('Arrow'))).toBe(false);
    expect(rows.at(-1)?.map((key) => key.code)).toEqual([
      'ControlLeft',
      'AltLeft',
      'Space',
      'AltRight',
      'ControlRight',
    ]);
    expect(keyOf(rows, 'Space')?.width).toBe(6.25);
  });

  it.each([
    { language: 'fr', code: 'KeyQ', label: 'A' },
    { language: 'fr', code: 'Digit2', label: 'é' },
    { language: 'en', code: 'KeyQ', label: 'Q' },
    { language: 'de', code: 'Semicolon', label: ';' },
    { language: 'en', code: 'ShiftLeft', label: 'Shift' },
  ])('label $code as "$label" in $language', ({ language, code, label }) => {
    expect(keyOf(previewKeyboardRows(language, new Map(), translate), code)?.label).toBe(label);
  });

  it.each([
    { language: 'en', bound: ['LFlipKey'], shown: 'Left flipper' },
    { language: 'en', bound: ['StartGameKey', 'AddCreditKey'], shown: 'Start game · Insert coin' },
    {
      language: 'fr',
      bound: ['LFlipKey', 'LMagnaSave'],
      shown: 'Flipper gauche · Magna Save gauche',
    },
    { language: 'en', bound: [], shown: '' },
  ])('show the actions $bound of a key joined', ({ language, bound, shown }) => {
    setI18nLocale(language as 'fr' | 'en');
    const key = keyOf(
      previewKeyboardRows(language, new Map([['ShiftLeft', bound]]), translate),
      'ShiftLeft',
    );
    expect(key?.actions).toBe(shown);
    setI18nLocale('fr');
  });
});

describe('gamepad preview sections', () => {
  it.each([
    {
      name: 'a list and a single name, cleaned',
      stored: { 'pad-1': { LFlipKey: ['LeftTrigger', ''], PlungerKey: 'South', Bogus: ['A'] } },
      uuid: 'pad-1',
      want: { LFlipKey: ['LeftTrigger'], PlungerKey: ['South'], RFlipKey: [] },
    },
    {
      name: 'the entry of the pad only, not the next of its kind',
      stored: { 'pad-1': { LFlipKey: ['North'] }, 'pad-1#1': { LFlipKey: ['West'] } },
      uuid: 'pad-1#1',
      want: { LFlipKey: ['West'] },
    },
    {
      name: 'no entry for the pad',
      stored: { other: { LFlipKey: ['North'] } },
      uuid: 'pad-1',
      want: { LFlipKey: [], TableDownKey: [] },
    },
    { name: 'a missing record', stored: undefined, uuid: 'constructor', want: { LFlipKey: [] } },
    {
      name: 'a value that is a number',
      stored: { p: { LFlipKey: 5 } },
      uuid: 'p',
      want: { LFlipKey: [] },
    },
  ])('read $name', ({ stored, uuid, want }) => {
    const sections = gamepadPreviewSections(stored, uuid);
    expect(sections.map((section) => section.group)).toEqual(['play', 'nudge']);
    const buttons = Object.fromEntries(
      sections.flatMap((s) => s.actions).map((action) => [action.key, action.buttons]),
    );
    expect(Object.keys(buttons)).toHaveLength(13);
    expect(buttons).toMatchObject(want);
  });
});

describe('controls preview', () => {
  let pads: { uuid: string; name: string; gamepadId: number }[];
  let ini: string;

  beforeEach(() => {
    resetAppConfigForTests();
    setActivePinia(createPinia());
    setI18nLocale('en');
    pads = [];
    ini = '[Player]\nLFlipKey = 42\nRFlipKey = 54\nStartGameKey = 2\nAddCreditKey = 2\n';
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    setI18nLocale('fr');
  });

  function shell(stored: Record<string, unknown> = {}) {
    const shim = createFakeStoreShim(stored, (cmd) => {
      if (cmd === 'list_connected_gamepads') return Promise.resolve(pads);
      if (cmd === 'read_vpx_config_ini') return Promise.resolve(ini);
      return Promise.resolve(null);
    });
    vi.stubGlobal('__TAVRIX__', shim);
    return shim;
  }

  it('shows the keyboard with its bound keys when no pad is connected', async () => {
    shell();
    const wrapper = mount(ControlsPreview, { global: { plugins: [i18n] } });
    await flushPromises();
    expect(wrapper.get('[data-part="controls-hint"]').text()).toBe(t('solo.launchControlsHint'));
    expect(wrapper.find('[data-part="gamepad-preview"]').exists()).toBe(false);
    const bound = wrapper.findAll('[data-bound]').map((key) => key.attributes('data-key'));
    expect(bound).toEqual(['Digit1', 'ShiftLeft', 'ShiftRight']);
    expect(wrapper.get('[data-key="Digit1"] [data-part="key-actions"]').text()).toBe(
      'Start game · Insert coin',
    );
    expect(wrapper.find('[data-key="ArrowUp"]').exists()).toBe(false);
  });

  it('shows the first pad’s buttons with its family’s glyphs when pads are connected', async () => {
    pads = [
      { uuid: '030000004c050000e60c000011810000', name: 'DualSense', gamepadId: 0 },
      { uuid: 'other', name: 'Xbox Controller', gamepadId: 1 },
    ];
    const shim = shell({
      gamepad_mappings: {
        '030000004c050000e60c000011810000': { PlungerKey: 'South', LFlipKey: ['LeftTrigger'] },
        other: { RFlipKey: ['RightTrigger'] },
      },
    });
    const wrapper = mount(ControlsPreview, { global: { plugins: [i18n] } });
    await flushPromises();
    expect(shim.calls.some((c) => c.cmd === 'list_connected_gamepads')).toBe(true);
    expect(wrapper.get('[data-part="controls-hint"]').text()).toBe(
      t('solo.launchControlsHintGamepad'),
    );
    expect(wrapper.get('[data-part="gamepad-preview"]').attributes('data-family')).toBe(
      'playstation',
    );
    const row = (key: string) => wrapper.get(`[data-action-row="${key}"]`);
    expect(row('PlungerKey').find('[data-input="South"]').exists()).toBe(true);
    expect(row('RFlipKey').get('[data-part="unassigned"]').text()).toBe('Unassigned');
    expect(wrapper.find('[data-part="keyboard-preview"]').exists()).toBe(false);
  });

  it('falls back to the keyboard when the pads cannot be listed', async () => {
    const shim = createFakeStoreShim({}, (cmd) =>
      cmd === 'list_connected_gamepads'
        ? Promise.reject(new Error('no SDL'))
        : Promise.resolve(cmd === 'read_vpx_config_ini' ? ini : null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const wrapper = mount(ControlsPreview, { global: { plugins: [i18n] } });
    await flushPromises();
    expect(wrapper.find('[data-part="keyboard-preview"]').exists()).toBe(true);
  });

  it('builds the dialog titled with the controls label', async () => {
    shell();
    const wrapper = mount(ControlsPreviewDialog, { global: { plugins: [i18n] } });
    await flushPromises();
    expect(wrapper.get('[role="dialog"]').attributes('aria-label')).toBe('Controls');
    await wrapper.get('[data-action="close-modal"]').trigger('click');
    expect(wrapper.emitted('close')).toHaveLength(1);
  });
});
