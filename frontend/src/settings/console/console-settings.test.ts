import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { mount, type VueWrapper } from '@vue/test-utils';
import { defineComponent } from 'vue';
import { resetAppConfigForTests } from '../../app-state/app-config';
import { createFakeStoreShim } from '../../test/fake-store-shim';
import { useGamepadMappingEditor, type GamepadMappingEditor } from '../gamepad/use-mapping-editor';
import { fieldSpecs, presetIds, type FieldSpec } from '../graphics/model';
import { useGraphicsEditor, type GraphicsEditor } from '../graphics/use-graphics-editor';
import {
  captureGuardStep,
  idleGuard,
  suspendsInput,
  type CaptureGuardEvent,
} from './capture-guard';
import {
  graphicsRowFor,
  presetChoices,
  presetToApply,
  queryForTab,
  saveTarget,
  tabFromQuery,
} from './console-settings-rules';
import { settleUnsaved } from './discard';

describe('console settings tabs', () => {
  it.each([
    [undefined, 'general', {}],
    ['graphics', 'graphics', { tab: 'graphics' }],
    [['gamepad'], 'gamepad', { tab: 'gamepad' }],
    ['general', 'general', {}],
    ['keyboard', 'general', {}],
  ])('reads the query tab %j as %s and writes it back as %j', (query, tab, written) => {
    const read = tabFromQuery(query);
    expect(read).toBe(tab);
    expect(queryForTab(read)).toEqual(written);
  });

  it.each<[string, 'general' | 'graphics' | 'gamepad', boolean, boolean, string | null]>([
    ['clean graphics', 'graphics', false, false, null],
    ['dirty graphics', 'graphics', true, false, 'graphics'],
    ['graphics with only the bindings dirty', 'graphics', false, true, null],
    ['dirty bindings', 'gamepad', false, true, 'gamepad'],
    ['bindings with only graphics dirty', 'gamepad', true, false, null],
    ['the general tab', 'general', true, true, null],
  ])('saves with Y on %s', (_name, tab, graphics, gamepad, target) => {
    expect(saveTarget(tab, { graphics, gamepad })).toBe(target);
  });
});

describe('console graphics rows', () => {
  const spec = (extra: Partial<FieldSpec>): FieldSpec => ({
    field: 'maxFramerate',
    kind: 'number',
    group: 'sync',
    presetEligible: true,
    ...extra,
  });

  it.each<[string, Partial<FieldSpec>, ReturnType<typeof graphicsRowFor>]>([
    ['a boolean', { kind: 'boolean' }, { kind: 'toggle' }],
    ['a select', { kind: 'select' }, { kind: 'select' }],
    [
      'a number with its step',
      { min: 0, max: 1000, step: 5 },
      { kind: 'stepper', min: 0, max: 1000, step: 5 },
    ],
    [
      'a wide number without step',
      { min: 0, max: 1000 },
      { kind: 'stepper', min: 0, max: 1000, step: 10 },
    ],
    [
      'a range of exactly 100',
      { min: 0, max: 100 },
      { kind: 'stepper', min: 0, max: 100, step: 1 },
    ],
    ['a narrow number', { min: 1, max: 8 }, { kind: 'stepper', min: 1, max: 8, step: 1 }],
    ['a number without maximum', { min: 0 }, { kind: 'readonly' }],
    ['a text field', { kind: 'text' }, { kind: 'readonly' }],
  ])('lays out %s', (_name, extra, row) => {
    expect(graphicsRowFor(spec(extra))).toEqual(row);
  });

  it('gives every field of the editor a row', () => {
    const kinds = new Set(fieldSpecs.map((field) => graphicsRowFor(field).kind));
    expect(kinds.has('toggle') && kinds.has('select') && kinds.has('stepper')).toBe(true);
  });

  it.each([
    ['moyen', [...presetIds]],
    ['custom', [...presetIds, 'custom']],
  ] as const)('offers the presets while the active one is %s', (active, list) => {
    expect(presetChoices(presetIds, active)).toEqual(list);
  });

  it.each([
    ['ultra', 'ultra'],
    ['patate', 'patate'],
    ['custom', null],
  ] as const)('applies %s as %s', (choice, applied) => {
    expect(presetToApply(choice)).toBe(applied);
  });
});

describe('input during a binding capture', () => {
  const south = 'pad:South';
  const east = 'pad:East';
  const cases: [string, CaptureGuardEvent[], boolean][] = [
    ['while capturing', [{ kind: 'start' }], true],
    [
      'after the captured press ends the capture, until its release',
      [{ kind: 'start' }, { kind: 'pressed', id: south }, { kind: 'ended' }],
      true,
    ],
    [
      'once the captured press is released',
      [
        { kind: 'start' },
        { kind: 'pressed', id: south },
        { kind: 'ended' },
        { kind: 'released', id: south },
      ],
      false,
    ],
    [
      'when another button is released first',
      [
        { kind: 'start' },
        { kind: 'pressed', id: south },
        { kind: 'ended' },
        { kind: 'released', id: east },
      ],
      true,
    ],
    ['on the time-out with nothing pressed', [{ kind: 'start' }, { kind: 'ended' }], false],
    [
      'on the time-out after a press already released',
      [
        { kind: 'start' },
        { kind: 'pressed', id: south },
        { kind: 'released', id: south },
        { kind: 'ended' },
      ],
      false,
    ],
    [
      'when the page goes away mid-capture',
      [{ kind: 'start' }, { kind: 'pressed', id: south }, { kind: 'left' }],
      false,
    ],
    [
      'when the pad holding the press goes away',
      [
        { kind: 'start' },
        { kind: 'pressed', id: south },
        { kind: 'ended' },
        { kind: 'disconnected', uuid: 'pad' },
      ],
      false,
    ],
    [
      'when a new capture starts before the release',
      [
        { kind: 'start' },
        { kind: 'pressed', id: south },
        { kind: 'ended' },
        { kind: 'start' },
        { kind: 'released', id: south },
      ],
      true,
    ],
    [
      'for a press seen outside a capture',
      [{ kind: 'pressed', id: south }, { kind: 'start' }, { kind: 'ended' }],
      false,
    ],
  ];

  it.each(cases)('suspends %s: %j -> %s', (_name, events, suspended) => {
    const state = events.reduce(captureGuardStep, idleGuard);
    expect(suspendsInput(state)).toBe(suspended);
  });
});

describe('console settings discard flow', () => {
  const pad = '030000005e0400008e02000000007801';
  let wrapper: VueWrapper | undefined;
  let graphics: GraphicsEditor;
  let gamepad: GamepadMappingEditor;

  beforeEach(async () => {
    resetAppConfigForTests();
    setActivePinia(createPinia());
    const shim = createFakeStoreShim({ gamepad_mappings: {} }, (cmd) =>
      Promise.resolve(
        cmd === 'list_connected_gamepads'
          ? [{ gamepadId: 0, uuid: pad, name: 'Xbox 360 Controller' }]
          : null,
      ),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    const Host = defineComponent({
      setup() {
        graphics = useGraphicsEditor();
        gamepad = useGamepadMappingEditor();
        return () => null;
      },
    });
    wrapper = mount(Host);
    await gamepad.reload();
  });

  afterEach(() => {
    wrapper?.unmount();
    vi.unstubAllGlobals();
  });

  const editors = () => ({ graphics, gamepad });

  it('goes on without asking when nothing changed', async () => {
    const ask = vi.fn(() => Promise.resolve(false));
    expect(await settleUnsaved(editors(), ask)).toBe(true);
    expect(ask).not.toHaveBeenCalled();
  });

  it.each([
    ['a graphics value', 'graphics'],
    ['a binding', 'gamepad'],
  ] as const)('keeps %s when the user declines', async (_name, which) => {
    if (which === 'graphics') graphics.updateScalarField('maxFramerate', 144);
    else gamepad.clearAction('PlungerKey');
    const ask = vi.fn(() => Promise.resolve(false));
    expect(await settleUnsaved(editors(), ask)).toBe(false);
    expect(ask).toHaveBeenCalledTimes(1);
    expect(graphics.isDirty.value || gamepad.isDirty.value).toBe(true);
    if (which === 'graphics') expect(graphics.draft.value.maxFramerate).toBe(144);
    else expect(gamepad.bindingsForAction('PlungerKey')).toEqual([]);
  });

  it('throws away both editors’ changes and ends a capture when the user confirms', async () => {
    graphics.updateScalarField('maxFramerate', 144);
    gamepad.clearAction('PlungerKey');
    await gamepad.mapInput('StartGameKey');
    expect(await settleUnsaved(editors(), () => Promise.resolve(true))).toBe(true);
    expect(graphics.isDirty.value).toBe(false);
    expect(gamepad.isDirty.value).toBe(false);
    expect(gamepad.bindingsForAction('PlungerKey')).toEqual(['South']);
    expect(gamepad.toMap.value).toBeNull();
  });
});
