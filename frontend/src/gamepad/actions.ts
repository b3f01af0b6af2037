// The VPX actions a key or a controller button can drive, in the order every search and
// every list uses.

export type VpxActionGroup = 'play' | 'nudge';

interface VpxAction {
  key: string;
  label: string;
  group: VpxActionGroup;
}

export const vpxActions: readonly VpxAction[] = [
  { key: 'StartGameKey', label: 'start', group: 'play' },
  { key: 'AddCreditKey', label: 'insertCoin', group: 'play' },
  { key: 'LFlipKey', label: 'leftFlip', group: 'play' },
  { key: 'RFlipKey', label: 'rightFlip', group: 'play' },
  { key: 'PlungerKey', label: 'plunger', group: 'play' },
  { key: 'LockbarKey', label: 'lockbar', group: 'play' },
  { key: 'LMagnaSave', label: 'leftMagnaSave', group: 'play' },
  { key: 'RMagnaSave', label: 'rightMagnaSave', group: 'play' },
  { key: 'LTiltKey', label: 'leftNudge', group: 'nudge' },
  { key: 'RTiltKey', label: 'rightNudge', group: 'nudge' },
  { key: 'CTiltKey', label: 'centerNudge', group: 'nudge' },
  { key: 'TableUpKey', label: 'tableUp', group: 'nudge' },
  { key: 'TableDownKey', label: 'tableDown', group: 'nudge' },
];

export const vpxActionKeys: readonly string[] = vpxActions.map((action) => action.key);

// The catalogue key of an action's label.
export function actionLabelKey(action: VpxAction): string {
  return `settings.keyboard.keys.${action.label}`;
}

export function findVpxAction(key: string): VpxAction | undefined {
  return vpxActions.find((action) => action.key === key);
}

interface VpxActionSection {
  group: VpxActionGroup;
  actions: VpxAction[];
}

// Consecutive actions of one group form one section.
export function actionSections(actions: readonly VpxAction[] = vpxActions): VpxActionSection[] {
  const sections: VpxActionSection[] = [];
  for (const action of actions) {
    const last = sections.at(-1);
    if (last !== undefined && last.group === action.group) last.actions.push(action);
    else sections.push({ group: action.group, actions: [action] });
  }
  return sections;
}

// Controller inputs as the native side names them, in its lookup order.
export const gamepadButtons = [
  'South',
  'East',
  'North',
  'West',
  'C',
  'Z',
  'LeftTrigger',
  'LeftTrigger2',
  'RightTrigger',
  'RightTrigger2',
  'Select',
  'Start',
  'Mode',
  'LeftThumb',
  'RightThumb',
  'DPadUp',
  'DPadDown',
  'DPadLeft',
  'DPadRight',
  'LeftStickLeft',
  'LeftStickRight',
  'LeftStickUp',
  'LeftStickDown',
  'RightStickLeft',
  'RightStickRight',
  'RightStickUp',
  'RightStickDown',
] as const;
