// The settings tabs, the keys that reveal the hidden ones, and when Escape may close the view.

const settingsTabs = [
  'general',
  'account',
  'graphics',
  'controls',
  'framework',
  'about',
  'debug',
] as const;
export type SettingsTab = (typeof settingsTabs)[number];

export function tabFromQuery(value: unknown): SettingsTab {
  const text = Array.isArray(value) ? (value[0] as unknown) : value;
  return settingsTabs.find((tab) => tab === text) ?? 'general';
}

export function visibleTabs(debugRevealed: boolean): SettingsTab[] {
  return settingsTabs.filter((tab) => tab !== 'debug' || debugRevealed);
}

// Escape closes the settings unless something else has it: an open dialog or a list box.
export function escapeClosesSettings(event: KeyboardEvent, root: ParentNode = document): boolean {
  if (event.key !== 'Escape' || event.defaultPrevented) return false;
  const openDialog = root.querySelector(
    '[role="dialog"][data-state="open"], [role="alertdialog"][data-state="open"], [role="dialog"][aria-modal="true"], [role="alertdialog"][aria-modal="true"]',
  );
  return openDialog === null && root.querySelector('[role="listbox"]') === null;
}

const secretSequence = [
  'ArrowUp',
  'ArrowUp',
  'ArrowDown',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'ArrowLeft',
  'ArrowRight',
  'KeyB',
] as const;

// How far into the About tab's sequence the next key leaves it; the last key is KeyA or
// KeyQ (where an AZERTY keyboard has its A). Answers the new position, or "done".
export function advanceSecret(position: number, code: string): number | 'done' {
  if (position === secretSequence.length) {
    if (code === 'KeyA' || code === 'KeyQ') return 'done';
  } else if (secretSequence[position] === code) {
    return position + 1;
  }
  return code === 'ArrowUp' ? 1 : 0;
}

interface ValidationEntry {
  field?: unknown;
  rule?: unknown;
}

// The text key for a refused account update, from the answer's validation list.
export function accountErrorKey(errors: unknown): string {
  const list: ValidationEntry[] = Array.isArray(errors) ? (errors as ValidationEntry[]) : [];
  for (const entry of list) {
    if (entry.field === 'username') {
      return entry.rule === 'database.unique'
        ? 'account.errors.usernameTaken'
        : 'account.errors.usernameInvalid';
    }
    if (entry.field === 'initials' && entry.rule === 'database.unique') {
      return 'account.errors.initialsTaken';
    }
  }
  return 'account.updateError';
}
