import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import {
  actionForButton,
  bindingList,
  cleanPad,
  defaultPadBindings,
  migrateAndAddDefaults,
  migrateLegacyKeys,
} from './bindings';
import { initializeGamepad } from './bridge';
import { useConnectedGamepads } from './pads';
import { ensureGamepadMappings, normalizeStoredGamepadMappings } from './stored-mappings';
import { resetAppConfigForTests } from '../app-state/app-config';
import { createFakeStoreShim } from '../test/fake-store-shim';
import { slowMachine } from '../test/wait';

const hex = '030000005e040000e002000000007801';

describe('cleaning', () => {
  it.each([
    ['a text', 'South', ['South']],
    ['a list with empties and numbers', ['South', '', 3, 'East'], ['South', 'East']],
    ['a number', 5, []],
    ['nothing', undefined, []],
    ['an empty text', '', []],
  ])('reads %s as a list', (_name, value, list) => {
    expect(bindingList(value)).toEqual(list);
  });

  it('keeps known actions in table order and drops empty ones', () => {
    expect(
      cleanPad({ RFlipKey: 'RightTrigger', Bogus: ['South'], LFlipKey: [], StartGameKey: 'Start' }),
    ).toEqual({ StartGameKey: ['Start'], RFlipKey: ['RightTrigger'] });
    expect(Object.keys(cleanPad({ RFlipKey: 'A', StartGameKey: 'B' }))).toEqual([
      'StartGameKey',
      'RFlipKey',
    ]);
  });

  it('finds the first action holding a button, skipping the one asked', () => {
    const pad = { StartGameKey: ['Start'], PlungerKey: ['South'], LockbarKey: ['South'] };
    expect(actionForButton(pad, 'South')).toBe('PlungerKey');
    expect(actionForButton(pad, 'South', 'PlungerKey')).toBe('LockbarKey');
    expect(actionForButton(pad, 'East')).toBeNull();
  });
});

describe('legacy migration', () => {
  it('gives slot 1 to the plain key and slot 2 to "#1", merged without repeats', () => {
    const migrated = migrateLegacyKeys({
      [`${hex.toUpperCase()}-slot-2`]: { LFlipKey: 'LeftTrigger2' },
      [`${hex}-slot-1`]: { LFlipKey: ['LeftTrigger', 'West'], RFlipKey: 'RightTrigger' },
      [hex]: { LFlipKey: ['West'] },
    });
    expect(migrated).toEqual({
      [hex]: { LFlipKey: ['West', 'LeftTrigger'], RFlipKey: ['RightTrigger'] },
      [`${hex}#1`]: { LFlipKey: ['LeftTrigger2'] },
    });
  });

  it('merges into an existing "#1" after its own bindings', () => {
    const migrated = migrateLegacyKeys({
      [`${hex}#1`]: { PlungerKey: ['South'] },
      [`${hex}-slot-3`]: { PlungerKey: ['East'] },
      [`${hex}-slot-10`]: { PlungerKey: ['South', 'North'] },
    });
    expect(migrated[`${hex}#1`]).toEqual({ PlungerKey: ['South', 'North'] });
    expect(migrated[hex]).toEqual({ PlungerKey: ['East'] });
  });

  it.each([
    {
      name: 'a new pad with an empty record gets the defaults',
      stored: { [hex]: {} },
      result: { [hex]: defaultPadBindings() },
      changed: true,
    },
    {
      name: 'a pad with one binding keeps it',
      stored: { [hex]: { LMagnaSave: 'C' } },
      result: { [hex]: { LMagnaSave: ['C'] } },
      changed: false,
    },
    {
      name: 'a text binding is cleaned without counting as a change',
      stored: { [hex]: { PlungerKey: 'South' } },
      result: { [hex]: { PlungerKey: ['South'] } },
      changed: false,
    },
    {
      name: 'a legacy key is a change',
      stored: { [`${hex}-slot-0`]: { PlungerKey: ['South'] } },
      result: { [hex]: { PlungerKey: ['South'] } },
      changed: true,
    },
  ])('$name', ({ stored, result, changed }) => {
    expect(migrateAndAddDefaults(stored, [hex])).toEqual({ mappings: result, changed });
  });

  it('gives the centre nudge to the left stick pushed up and no magna save', () => {
    const defaults = defaultPadBindings();
    expect(defaults['CTiltKey']).toEqual(['LeftStickUp']);
    expect(defaults['LMagnaSave']).toBeUndefined();
    expect(Object.keys(defaults)).toHaveLength(11);
  });
});

describe('stored bindings', () => {
  beforeEach(() => {
    resetAppConfigForTests();
    setActivePinia(createPinia());
  });

  const pushes = (shim: ReturnType<typeof createFakeStoreShim>) =>
    shim.calls.filter((c) => c.cmd === 'sync_gamepad_mappings').map((c) => c.args);

  it('saves the migrated record with defaults for a connected pad, and pushes it', async () => {
    const shim = createFakeStoreShim({
      gamepad_mappings: { [`${hex}-slot-1`]: { LFlipKey: 'C' } },
    });
    vi.stubGlobal('__TAVRIX__', shim);
    const result = await ensureGamepadMappings([hex, 'other']);
    expect(result).toEqual({ [hex]: { LFlipKey: ['C'] }, other: defaultPadBindings() });
    expect(shim.entries['gamepad_mappings']).toEqual(result);
    expect(pushes(shim)).toEqual([{ mappings: result }]);
  });

  it('normalises at start without a push when asked not to sync', async () => {
    const shim = createFakeStoreShim({ gamepad_mappings: { a: { Bogus: 'x', LFlipKey: 'C' } } });
    vi.stubGlobal('__TAVRIX__', shim);
    expect(await normalizeStoredGamepadMappings({ sync: false })).toEqual({
      a: { LFlipKey: ['C'] },
    });
    expect(pushes(shim)).toEqual([]);
  });

  it('follows connections, ensuring bindings for the pads connected', async () => {
    const shim = createFakeStoreShim({}, (cmd) =>
      Promise.resolve(
        cmd === 'list_connected_gamepads' ? [{ gamepadId: 0, uuid: hex, name: 'Pad' }] : null,
      ),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    expect(await initializeGamepad()).toBe(true);
    shim.deliver('gamepad-event', { kind: 'connected', gamepad_id: 1, name: 'Two', uuid: 'b#1' });
    await vi.waitFor(() => {
      expect(pushes(shim)).toHaveLength(2);
    }, slowMachine);
    expect(useConnectedGamepads().gamepads.map((p) => p.uuid)).toEqual([hex, 'b#1']);
    expect(Object.keys(shim.entries['gamepad_mappings'] as object)).toEqual([hex, 'b#1']);
    shim.deliver('gamepad-event', { kind: 'disconnected', gamepad_id: 0, uuid: hex });
    expect(useConnectedGamepads().gamepads.map((p) => p.uuid)).toEqual(['b#1']);
  });

  it('answers false when the pads cannot be listed', async () => {
    const shim = createFakeStoreShim({}, (cmd) =>
      cmd === 'list_connected_gamepads' ? Promise.reject('no pads') : Promise.resolve(null),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    expect(await initializeGamepad()).toBe(false);
  });
});
