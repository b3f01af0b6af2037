// The fourteen actions that drive the console interface, and what produces them.
export type ConsoleAction =
  | 'up'
  | 'down'
  | 'left'
  | 'right'
  | 'confirm'
  | 'back'
  | 'x'
  | 'y'
  | 'tabPrev'
  | 'tabNext'
  | 'pagePrev'
  | 'pageNext'
  | 'menu'
  | 'view';
export type ConsoleDirection = 'up' | 'down' | 'left' | 'right';

export const consolePadActions: Readonly<Record<string, ConsoleAction>> = {
  DPadUp: 'up',
  DPadDown: 'down',
  DPadLeft: 'left',
  DPadRight: 'right',
  LeftStickUp: 'up',
  LeftStickDown: 'down',
  LeftStickLeft: 'left',
  LeftStickRight: 'right',
  South: 'confirm',
  East: 'back',
  West: 'x',
  North: 'y',
  LeftTrigger: 'tabPrev',
  RightTrigger: 'tabNext',
  LeftTrigger2: 'pagePrev',
  RightTrigger2: 'pageNext',
  Start: 'menu',
  Mode: 'menu',
  Select: 'view',
};

export const consoleKeyActions: Readonly<Record<string, ConsoleAction>> = {
  ArrowUp: 'up',
  ArrowDown: 'down',
  ArrowLeft: 'left',
  ArrowRight: 'right',
  Enter: 'confirm',
  ' ': 'confirm',
  Escape: 'back',
  Backspace: 'back',
  x: 'x',
  X: 'x',
  y: 'y',
  Y: 'y',
  PageUp: 'tabPrev',
  q: 'tabPrev',
  Q: 'tabPrev',
  PageDown: 'tabNext',
  e: 'tabNext',
  E: 'tabNext',
  Home: 'pagePrev',
  End: 'pageNext',
  Tab: 'menu',
  F1: 'menu',
  F2: 'view',
};

const repeatable: ReadonlySet<ConsoleAction> = new Set([
  'up',
  'down',
  'left',
  'right',
  'pagePrev',
  'pageNext',
]);

export function isRepeatable(action: ConsoleAction): boolean {
  return repeatable.has(action);
}

// Own-property lookups, so that "constructor" and the like map to nothing.
export function padAction(button: string): ConsoleAction | null {
  return Object.hasOwn(consolePadActions, button) ? (consolePadActions[button] ?? null) : null;
}

export function keyAction(key: string): ConsoleAction | null {
  return Object.hasOwn(consoleKeyActions, key) ? (consoleKeyActions[key] ?? null) : null;
}

export const pageJump = 5;

// The buttons each console action shows; tabPrev and pagePrev stand for both shoulders.
export const actionButtons: Readonly<Record<ConsoleAction, readonly string[]>> = {
  up: ['DPadUp'],
  down: ['DPadDown'],
  left: ['DPadLeft'],
  right: ['DPadRight'],
  confirm: ['South'],
  back: ['East'],
  x: ['West'],
  y: ['North'],
  tabPrev: ['LeftTrigger', 'RightTrigger'],
  tabNext: ['RightTrigger'],
  pagePrev: ['LeftTrigger2', 'RightTrigger2'],
  pageNext: ['RightTrigger2'],
  menu: ['Start'],
  view: ['Select'],
};
