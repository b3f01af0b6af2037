// One text request at a time, answered with a promise: the on-screen keyboard's state and the
// rules of its keys.
import { defineStore } from 'pinia';
import { computed, shallowRef } from 'vue';

export type KeyboardLayout = 'text' | 'code';
type KeyboardLayer = 'letters' | 'symbols';

export interface KeyboardRequest {
  title: string;
  initial?: string;
  placeholder?: string;
  maxLength?: number | null;
  layout: KeyboardLayout;
}

export interface KeyboardState {
  value: string;
  layer: KeyboardLayer;
  shift: boolean;
}

export type KeyboardAction =
  | { type: 'type'; text: string }
  | { type: 'space' }
  | { type: 'backspace' }
  | { type: 'toggleShift' }
  | { type: 'toggleLayer' };

export type KeyboardKey =
  | { kind: 'char'; char: string }
  | { kind: 'shift' }
  | { kind: 'layer' }
  | { kind: 'space' }
  | { kind: 'backspace' }
  | { kind: 'done' };

// Lengths count code points, so that a character outside the basic plane counts once.
function length(text: string): number {
  return Array.from(text).length;
}

function normalizeText(text: string, layout: KeyboardLayout): string {
  if (layout === 'text') return text;
  return text.toUpperCase().replace(/[^A-Z0-9]/g, '');
}

function fits(value: string, added: string, maxLength: number | null | undefined): boolean {
  return (
    maxLength === null || maxLength === undefined || length(value) + length(added) <= maxLength
  );
}

export function initialState(request: KeyboardRequest): KeyboardState {
  let value = normalizeText(request.initial ?? '', request.layout);
  if (request.maxLength !== null && request.maxLength !== undefined) {
    value = Array.from(value).slice(0, Math.max(0, request.maxLength)).join('');
  }
  return { value, layer: 'letters', shift: false };
}

export function reduceKeyboard(
  state: KeyboardState,
  request: KeyboardRequest,
  action: KeyboardAction,
): KeyboardState {
  const code = request.layout === 'code';
  switch (action.type) {
    case 'type': {
      const text = normalizeText(action.text, request.layout);
      if (text === '' || !fits(state.value, text, request.maxLength)) return state;
      return { ...state, value: state.value + text, shift: false };
    }
    case 'space':
      if (code || !fits(state.value, ' ', request.maxLength)) return state;
      return { ...state, value: `${state.value} ` };
    case 'backspace':
      return { ...state, value: Array.from(state.value).slice(0, -1).join('') };
    case 'toggleShift':
      return code ? state : { ...state, shift: !state.shift };
    case 'toggleLayer':
      return code
        ? state
        : { ...state, layer: state.layer === 'letters' ? 'symbols' : 'letters', shift: false };
  }
}

const chars = (row: string): KeyboardKey[] =>
  row.split(' ').map((char) => ({ kind: 'char', char }));

const letterRows: Record<'fr' | 'other', string[]> = {
  fr: ['a z e r t y u i o p', 'q s d f g h j k l m', 'w x c v b n'],
  other: ['q w e r t y u i o p', 'a s d f g h j k l', 'z x c v b n m'],
};
const symbolRows = [
  '1 2 3 4 5 6 7 8 9 0',
  "- _ . , ' ! ? @ # &",
  '( ) / : ; + * = " é',
  'è ê à ç ù',
];
const codeRows = [
  '1 2 3 4 5 6 7 8 9 0',
  'A B C D E F G H I J',
  'K L M N O P Q R S',
  'T U V W X Y Z',
];

// The key rows, top to bottom, for a layout, its state and the interface's language.
export function keyboardRows(
  layout: KeyboardLayout,
  state: Pick<KeyboardState, 'layer' | 'shift'>,
  language: string,
): KeyboardKey[][] {
  if (layout === 'code') {
    return [...codeRows.map(chars), [{ kind: 'backspace' }, { kind: 'done' }]];
  }
  let rows: KeyboardKey[][];
  if (state.layer === 'symbols') {
    rows = symbolRows.map(chars);
  } else {
    const letters = letterRows[language === 'fr' ? 'fr' : 'other'];
    rows = letters.map((row) => chars(state.shift ? row.toUpperCase() : row));
  }
  return [
    ...rows,
    [
      { kind: 'shift' },
      { kind: 'layer' },
      { kind: 'space' },
      { kind: 'backspace' },
      { kind: 'done' },
    ],
  ];
}

export const useVirtualKeyboard = defineStore('virtualKeyboard', () => {
  const request = shallowRef<KeyboardRequest | null>(null);
  const state = shallowRef<KeyboardState>({ value: '', layer: 'letters', shift: false });
  const isOpen = computed(() => request.value !== null);
  let answer: ((text: string | null) => void) | null = null;

  function close(result: string | null): void {
    const resolve = answer;
    answer = null;
    request.value = null;
    resolve?.(result);
  }

  function open(next: KeyboardRequest): Promise<string | null> {
    if (request.value !== null) close(null);
    request.value = next;
    state.value = initialState(next);
    return new Promise((resolve) => {
      answer = resolve;
    });
  }

  function dispatch(action: KeyboardAction): void {
    const current = request.value;
    if (current === null) return;
    state.value = reduceKeyboard(state.value, current, action);
  }

  function submit(): void {
    if (request.value !== null) close(state.value.value);
  }

  function cancel(): void {
    if (request.value !== null) close(null);
  }

  return { request, state, isOpen, open, dispatch, submit, cancel };
});
