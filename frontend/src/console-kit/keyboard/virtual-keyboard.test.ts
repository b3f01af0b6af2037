import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it } from 'vitest';
import {
  initialState,
  keyboardRows,
  reduceKeyboard,
  useVirtualKeyboard,
  type KeyboardAction,
  type KeyboardKey,
  type KeyboardRequest,
  type KeyboardState,
} from './virtual-keyboard';

const text: KeyboardRequest = { title: 'Recherche', layout: 'text' };
const code: KeyboardRequest = { title: 'Code', layout: 'code' };
const state = (value: string, extra: Partial<KeyboardState> = {}): KeyboardState => ({
  value,
  layer: 'letters',
  shift: false,
  ...extra,
});

describe('the virtual keyboard reducer', () => {
  it.each<[string, KeyboardRequest, KeyboardState, KeyboardAction, KeyboardState]>([
    ['types into a text', text, state('ab'), { type: 'type', text: 'c' }, state('abc')],
    [
      'upper-cases and keeps code characters',
      code,
      state('AB12'),
      { type: 'type', text: 'x' },
      state('AB12X'),
    ],
    ['drops what a code cannot hold', code, state('AB'), { type: 'type', text: '-' }, state('AB')],
    [
      'keeps a full value',
      { ...text, maxLength: 8 },
      state('abcdefgh'),
      { type: 'type', text: 'i' },
      state('abcdefgh'),
    ],
    [
      'refuses a text that would overflow',
      { ...text, maxLength: 3 },
      state('ab'),
      { type: 'type', text: 'cd' },
      state('ab'),
    ],
    [
      'turns shift off once a letter is typed',
      text,
      state('a', { shift: true }),
      { type: 'type', text: 'B' },
      state('aB'),
    ],
    [
      'keeps shift when nothing was typed',
      { ...text, maxLength: 1 },
      state('a', { shift: true }),
      { type: 'type', text: 'b' },
      state('a', { shift: true }),
    ],
    [
      'adds a space',
      text,
      state('a', { shift: true }),
      { type: 'space' },
      state('a ', { shift: true }),
    ],
    [
      'adds no space past the limit',
      { ...text, maxLength: 1 },
      state('a'),
      { type: 'space' },
      state('a'),
    ],
    ['adds no space to a code', code, state('AB'), { type: 'space' }, state('AB')],
    ['removes the last character', text, state('abc'), { type: 'backspace' }, state('ab')],
    ['removes a whole code point', text, state('a😀'), { type: 'backspace' }, state('a')],
    ['removes nothing from an empty value', text, state(''), { type: 'backspace' }, state('')],
    ['flips shift', text, state(''), { type: 'toggleShift' }, state('', { shift: true })],
    ['has no shift on a code', code, state(''), { type: 'toggleShift' }, state('')],
    [
      'switches to symbols and turns shift off',
      text,
      state('', { shift: true }),
      { type: 'toggleLayer' },
      state('', { layer: 'symbols' }),
    ],
    [
      'switches back to letters',
      text,
      state('', { layer: 'symbols' }),
      { type: 'toggleLayer' },
      state(''),
    ],
    ['has no layers on a code', code, state(''), { type: 'toggleLayer' }, state('')],
  ])('%s', (_, request, before, action, after) => {
    expect(reduceKeyboard(before, request, action)).toEqual(after);
  });

  it('counts the limit in code points', () => {
    const request = { ...text, maxLength: 2 };
    expect(reduceKeyboard(state('😀'), request, { type: 'type', text: '😀' }).value).toBe('😀😀');
  });

  it.each<[string, KeyboardRequest, string]>([
    ['normalises a code', { ...code, initial: 'ab-12' }, 'AB12'],
    ['keeps a text as it is', { ...text, initial: ' Ab-1 ' }, ' Ab-1 '],
    ['cuts to the limit', { ...text, initial: 'abcdef', maxLength: 4 }, 'abcd'],
    ['starts empty without one', text, ''],
  ])('initial state %s', (_, request, value) => {
    expect(initialState(request)).toEqual(state(value));
  });
});

const labels = (rows: KeyboardKey[][]): string[] =>
  rows.map((row) => row.map((key) => (key.kind === 'char' ? key.char : `[${key.kind}]`)).join(' '));

describe('the key rows', () => {
  it.each<[string, Parameters<typeof keyboardRows>, string[]]>([
    [
      'AZERTY in French',
      ['text', { layer: 'letters', shift: false }, 'fr'],
      [
        'a z e r t y u i o p',
        'q s d f g h j k l m',
        'w x c v b n',
        '[shift] [layer] [space] [backspace] [done]',
      ],
    ],
    [
      'QWERTY in English, upper-case with shift',
      ['text', { layer: 'letters', shift: true }, 'en'],
      [
        'Q W E R T Y U I O P',
        'A S D F G H J K L',
        'Z X C V B N M',
        '[shift] [layer] [space] [backspace] [done]',
      ],
    ],
    [
      'symbols, whatever the shift',
      ['text', { layer: 'symbols', shift: true }, 'fr'],
      [
        '1 2 3 4 5 6 7 8 9 0',
        "- _ . , ' ! ? @ # &",
        '( ) / : ; + * = " é',
        'è ê à ç ù',
        '[shift] [layer] [space] [backspace] [done]',
      ],
    ],
    [
      'a code',
      ['code', { layer: 'letters', shift: false }, 'fr'],
      [
        '1 2 3 4 5 6 7 8 9 0',
        'A B C D E F G H I J',
        'K L M N O P Q R S',
        'T U V W X Y Z',
        '[backspace] [done]',
      ],
    ],
  ])('%s', (_, args, rows) => {
    expect(labels(keyboardRows(...args))).toEqual(rows);
  });
});

describe('the keyboard store', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
  });

  it('answers with the value, untrimmed, or nothing on a cancel', async () => {
    const keyboard = useVirtualKeyboard();
    const first = keyboard.open({ ...text, initial: ' a' });
    keyboard.dispatch({ type: 'type', text: 'b' });
    keyboard.dispatch({ type: 'space' });
    keyboard.submit();
    await expect(first).resolves.toBe(' ab ');
    expect(keyboard.isOpen).toBe(false);

    const second = keyboard.open(text);
    keyboard.cancel();
    await expect(second).resolves.toBeNull();

    const empty = keyboard.open(text);
    keyboard.submit();
    await expect(empty).resolves.toBe('');
  });

  it('answers a pending request with nothing when another opens', async () => {
    const keyboard = useVirtualKeyboard();
    const old = keyboard.open({ ...text, initial: 'old' });
    const fresh = keyboard.open({ ...code, initial: 'x1' });
    await expect(old).resolves.toBeNull();
    expect(keyboard.state.value).toBe('X1');
    expect(keyboard.request?.layout).toBe('code');
    keyboard.submit();
    await expect(fresh).resolves.toBe('X1');
  });

  it('ignores actions while closed', () => {
    const keyboard = useVirtualKeyboard();
    keyboard.dispatch({ type: 'type', text: 'a' });
    expect(keyboard.state.value).toBe('');
  });
});
