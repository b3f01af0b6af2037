// What the controls previews draw: the keyboard with the keys VPX listens to, and a pad's
// buttons per action.
import { actionLabelKey, actionSections, findVpxAction, type VpxActionGroup } from './actions';
import { cleanMappings } from './bindings';
import { keyLabel, visualKeyboard, type Translate } from './keyboard';

interface PreviewKey {
  code: string;
  width: number;
  label: string;
  // The translated labels of the actions bound to the key, joined; empty when none.
  actions: string;
}

const isArrow = (code: string) => code.startsWith('Arrow');

// The visual keyboard without its last row when that row holds only arrow keys.
export function previewKeyboardRows(
  language: string,
  bound: ReadonlyMap<string, readonly string[]>,
  translate: Translate,
): PreviewKey[][] {
  const rows = visualKeyboard();
  const last = rows.at(-1);
  if (last !== undefined && last.length > 0 && last.every((key) => isArrow(key.code))) rows.pop();
  return rows.map((keys) =>
    keys.map(({ code, width }) => ({
      code,
      width,
      label: keyLabel(code, language, translate),
      actions: (bound.get(code) ?? [])
        .map((key) => {
          const action = findVpxAction(key);
          return action === undefined ? key : translate(actionLabelKey(action));
        })
        .join(' · '),
    })),
  );
}

interface PreviewAction {
  key: string;
  labelKey: string;
  buttons: string[];
}

interface PreviewSection {
  group: VpxActionGroup;
  actions: PreviewAction[];
}

// The action sections with the buttons the pad's entry of the stored bindings gives them.
export function gamepadPreviewSections(mappings: unknown, uuid: string): PreviewSection[] {
  const all = cleanMappings(mappings);
  const pad = Object.hasOwn(all, uuid) ? (all[uuid] ?? {}) : {};
  return actionSections().map(({ group, actions }) => ({
    group,
    actions: actions.map((action) => ({
      key: action.key,
      labelKey: actionLabelKey(action),
      buttons: pad[action.key] ?? [],
    })),
  }));
}
