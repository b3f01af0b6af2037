import { beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import {
  accountErrorKey,
  advanceSecret,
  escapeClosesSettings,
  tabFromQuery,
  visibleTabs,
} from './tabs';
import { keyDisplayName, keyboardEdits, sharedKeyActions } from './keyboard/use-keyboard-mapping';
import { setI18nLocale } from '../i18n';
import { resetSetup } from './reset-setup';
import { resetAppConfigForTests } from '../app-state/app-config';
import { useAppLogs } from '../app-state/app-logs';
import { createFakeStoreShim } from '../test/fake-store-shim';

describe('settings tabs', () => {
  it.each([
    [undefined, 'general'],
    ['graphics', 'graphics'],
    [['debug'], 'debug'],
    ['nope', 'general'],
  ])('opens the query tab %j as %s', (query, tab) => {
    expect(tabFromQuery(query)).toBe(tab);
  });

  it('hides the Debug tab until it is revealed', () => {
    expect(visibleTabs(false)).not.toContain('debug');
    expect(visibleTabs(true).at(-1)).toBe('debug');
  });

  it.each([
    ['no dialog', '', true],
    ['an open modal dialog', '<div role="dialog" aria-modal="true"></div>', false],
    ['an open alert dialog', '<div role="alertdialog" data-state="open"></div>', false],
    ['a closed dialog', '<div role="dialog" data-state="closed"></div>', true],
    ['a list box', '<ul role="listbox"></ul>', false],
  ])('lets Escape close the settings with %s: %s', (_name, html, closes) => {
    document.body.innerHTML = html;
    expect(escapeClosesSettings(new KeyboardEvent('keydown', { key: 'Escape' }))).toBe(closes);
  });

  const run = (codes: string[]) => {
    let position = 0;
    for (const code of codes) {
      const next = advanceSecret(position, code);
      if (next === 'done') return 'done';
      position = next;
    }
    return position;
  };
  const konami = [
    'ArrowUp',
    'ArrowUp',
    'ArrowDown',
    'ArrowDown',
    'ArrowLeft',
    'ArrowRight',
    'ArrowLeft',
    'ArrowRight',
    'KeyB',
  ];

  it.each<[string, string[], number | 'done']>([
    ['the sequence with KeyA', [...konami, 'KeyA'], 'done'],
    ['the sequence with KeyQ', [...konami, 'KeyQ'], 'done'],
    ['a wrong key', ['ArrowUp', 'ArrowUp', 'KeyX', ...konami.slice(2), 'KeyA'], 0],
    [
      'a wrong ArrowUp as a first key',
      ['ArrowUp', 'ArrowUp', 'ArrowUp', ...konami.slice(1), 'KeyA'],
      'done',
    ],
  ])('opens the hidden page after %s', (_name, codes, result) => {
    expect(run(codes)).toBe(result);
  });

  it.each([
    [[{ field: 'username', rule: 'database.unique' }], 'account.errors.usernameTaken'],
    [[{ field: 'username', rule: 'regex' }], 'account.errors.usernameInvalid'],
    [[{ field: 'initials', rule: 'database.unique' }], 'account.errors.initialsTaken'],
    [[{ field: 'initials', rule: 'minLength' }], 'account.updateError'],
    [undefined, 'account.updateError'],
  ])('words the refused update %j as %s', (errors, key) => {
    expect(accountErrorKey(errors)).toBe(key);
  });
});

describe('keyboard mapping', () => {
  it('writes only the keys that changed', () => {
    expect(
      keyboardEdits(
        { LFlipKey: '30', RFlipKey: '54', LMagnaSave: '' },
        { LFlipKey: '42', RFlipKey: '54', LMagnaSave: '' },
      ),
    ).toEqual({ LFlipKey: '30' });
  });

  it('finds a key bound to two actions, and no other', () => {
    const shared = sharedKeyActions({
      StartGameKey: '2',
      AddCreditKey: '2',
      LFlipKey: '42',
      RFlipKey: '54',
      PlungerKey: '',
      LMagnaSave: '',
    });
    expect(Object.fromEntries(shared)).toEqual({
      StartGameKey: ['AddCreditKey'],
      AddCreditKey: ['StartGameKey'],
    });
  });

  it.each([
    ['fr', '42', 'Maj gauche'],
    ['fr', '54', 'Maj droite'],
    ['fr', '29', 'Ctrl gauche'],
    ['fr', '157', 'Ctrl droit'],
    ['fr', '56', 'Alt gauche'],
    ['fr', '184', 'Alt droit'],
    ['fr', '16', 'A'],
    ['fr', '', 'Non assigné'],
    ['en', '42', 'Left Shift'],
    ['en', '54', 'Right Shift'],
    ['en', '29', 'Left Ctrl'],
    ['en', '157', 'Right Ctrl'],
    ['en', '56', 'Left Alt'],
    ['en', '184', 'Right Alt'],
    ['en', '16', 'Q'],
  ] as const)('in %s, names the key of scan code %s "%s"', (language, code, name) => {
    setI18nLocale(language);
    try {
      expect(keyDisplayName(code)).toBe(name);
    } finally {
      setI18nLocale('fr');
    }
  });
});

describe('reset of the set-up', () => {
  beforeEach(() => {
    resetAppConfigForTests();
    setActivePinia(createPinia());
  });

  it.each([
    [true, '/vpx/VPinballX64.exe', '/vpx/VPinballX64.exe'],
    [false, '/vpx/VPinballX64.exe', null],
    [true, null, null],
  ])(
    'standalone %s with %s sends %s, resets app.json, then restarts',
    async (standalone, base, sent) => {
      const shim = createFakeStoreShim(
        { vpx_is_standalone: standalone, vpx_base_dir: base, isFirstRun: false },
        (cmd) =>
          Promise.resolve(cmd === 'reset_setup' ? { removed: ['/a'], warnings: ['w'] } : true),
      );
      vi.stubGlobal('__TAVRIX__', shim);
      expect(await resetSetup()).toBe(true);
      const cmds = shim.calls.map((c) => c.cmd);
      expect(shim.calls.find((c) => c.cmd === 'reset_setup')?.args).toEqual({ vpxBaseDir: sent });
      expect(cmds.indexOf('plugin:store|reset')).toBeGreaterThan(cmds.indexOf('reset_setup'));
      expect(cmds.at(-1)).toBe('plugin:process|restart');
      expect(shim.entries['isFirstRun']).toBe(true);
      expect(useAppLogs().lines.some((l) => l.endsWith('[resetSetup] removed /a'))).toBe(true);
    },
  );

  it('keeps the settings and does not restart when the native reset fails', async () => {
    const shim = createFakeStoreShim({ isFirstRun: false }, (cmd) =>
      cmd === 'reset_setup' ? Promise.reject('accès refusé') : Promise.resolve(true),
    );
    vi.stubGlobal('__TAVRIX__', shim);
    expect(await resetSetup()).toBe(false);
    expect(shim.entries['isFirstRun']).toBe(false);
    expect(shim.calls.map((c) => c.cmd)).not.toContain('plugin:process|restart');
    expect(shim.calls.find((c) => c.cmd === 'plugin:dialog|message')?.args?.['message']).toBe(
      'La réinitialisation a échoué : accès refusé',
    );
  });
});
