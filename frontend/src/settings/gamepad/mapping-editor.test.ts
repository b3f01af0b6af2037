import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { mount, type VueWrapper } from '@vue/test-utils';
import { defineComponent } from 'vue';
import { defaultPadBindings } from '../../gamepad';
import { resetAppConfigForTests } from '../../app-state/app-config';
import { createFakeStoreShim, type FakeStoreShim } from '../../test/fake-store-shim';
import { useGamepadMappingEditor, type GamepadMappingEditor } from './use-mapping-editor';
import { slowMachine } from '../../test/wait';

const pad = '030000005e0400008e02000000007801';
const other = '030000004c050000cc09000000006801';

function press(shim: FakeStoreShim, button: string, uuid = pad): void {
  shim.deliver('gamepad-event', { kind: 'button_pressed', gamepad_id: 0, uuid, button });
}

const messages = (shim: FakeStoreShim) =>
  shim.calls.filter((c) => c.cmd === 'plugin:dialog|message').map((c) => c.args?.['message']);

describe('controller mapping editor', () => {
  let shim: FakeStoreShim;
  let wrapper: VueWrapper | undefined;
  let editor: GamepadMappingEditor;

  beforeEach(async () => {
    resetAppConfigForTests();
    setActivePinia(createPinia());
    shim = createFakeStoreShim({ gamepad_mappings: {} }, (cmd) =>
      Promise.resolve(
        cmd === 'list_connected_gamepads'
          ? [
              { gamepadId: 0, uuid: pad, name: 'Xbox 360 Controller' },
              { gamepadId: 1, uuid: other, name: 'PS4 Controller' },
            ]
          : null,
      ),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    const Host = defineComponent({
      setup() {
        editor = useGamepadMappingEditor();
        return () => null;
      },
    });
    wrapper = mount(Host);
    await editor.reload();
  });

  afterEach(() => {
    wrapper?.unmount();
    vi.unstubAllGlobals();
  });

  it('starts on the first pad with its default bindings', () => {
    expect(editor.selectedUuid.value).toBe(pad);
    expect(editor.shellType.value).toBe('xbox');
    expect(editor.bindingsForAction('PlungerKey')).toEqual(['South']);
    expect(editor.isDirty.value).toBe(false);
  });

  it('binds the button pressed during the capture and ends the capture', async () => {
    await editor.mapInput('LMagnaSave');
    expect(editor.toMap.value).toBe('LMagnaSave');
    expect(editor.timeoutInSeconds.value).toBe(10);
    press(shim, 'West');
    expect(editor.bindingsForAction('LMagnaSave')).toEqual(['West']);
    expect(editor.toMap.value).toBeNull();
    expect(editor.isDirty.value).toBe(true);
    // The capture is over: a later press binds nothing more.
    press(shim, 'East');
    expect(editor.bindingsForAction('LMagnaSave')).toEqual(['West']);
  });

  it.each([
    ['a release', { kind: 'button_released', gamepad_id: 0, uuid: pad, button: 'West' }],
    ['another pad’s press', { kind: 'button_pressed', gamepad_id: 1, uuid: other, button: 'West' }],
  ])('ignores %s during the capture', async (_name, event) => {
    await editor.mapInput('LMagnaSave');
    shim.deliver('gamepad-event', event);
    expect(editor.bindingsForAction('LMagnaSave')).toEqual([]);
    expect(editor.toMap.value).toBe('LMagnaSave');
  });

  it('refuses a button another action uses, with the notice, and binds nothing', async () => {
    await editor.mapInput('LMagnaSave');
    press(shim, 'South');
    expect(editor.bindingsForAction('LMagnaSave')).toEqual([]);
    expect(editor.bindingsForAction('PlungerKey')).toEqual(['South']);
    expect(editor.toMap.value).toBeNull();
    await vi.waitFor(() => {
      expect(messages(shim)).toEqual(['A sert déjà à « Lanceur ».']);
    }, slowMachine);
  });

  it('removes an emptied action, clears and resets the pad on the edit copy only', () => {
    editor.removeBinding('PlungerKey', 'South');
    expect(editor.draftMappings.value[pad]).not.toHaveProperty('PlungerKey');
    editor.clearAction('LFlipKey');
    expect(editor.bindingsForAction('LFlipKey')).toEqual([]);
    editor.resetGamepadMapping();
    expect(editor.draftMappings.value).not.toHaveProperty(pad);
    expect(editor.draftMappings.value[other]).toEqual(defaultPadBindings());
    editor.discard();
    expect(editor.bindingsForAction('PlungerKey')).toEqual(['South']);
    expect(editor.isDirty.value).toBe(false);
  });

  it('saves the captured binding to app.json and pushes it once', async () => {
    await editor.mapInput('LMagnaSave');
    press(shim, 'West');
    const before = shim.calls.length;
    await editor.save();
    const pushes = shim.calls.slice(before).filter((c) => c.cmd === 'sync_gamepad_mappings');
    expect(pushes).toHaveLength(1);
    const stored = shim.entries['gamepad_mappings'] as Record<string, Record<string, string[]>>;
    expect(stored[pad]?.['LMagnaSave']).toEqual(['West']);
    expect(editor.isDirty.value).toBe(false);
  });
});
