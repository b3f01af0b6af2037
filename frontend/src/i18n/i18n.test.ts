import { afterEach, describe, expect, it, vi } from 'vitest';
import en from './en';
import fr from './fr';
import { i18n, setI18nLocale, t } from './index';
import {
  formatDate,
  formatDateTime,
  formatMinutes,
  formatNumber,
  formatRelativeTime,
} from './format';
import { confirmDialog, notifyError, notifySuccess, setNoticeHandler } from './notices';
import { createFakeShim } from '../native/fake-shim';

function leaves(tree: object, prefix = ''): Map<string, string> {
  const found = new Map<string, string>();
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix === '' ? key : `${prefix}.${key}`;
    if (typeof value === 'string') found.set(path, value);
    else for (const [k, v] of leaves(value as object, path)) found.set(k, v);
  }
  return found;
}

const placeholders = (text: string) => Array.from(text.matchAll(/\{(\w+)\}/g), (m) => m[1]).sort();

afterEach(() => {
  setI18nLocale('fr');
  setNoticeHandler(null);
});

describe('catalogues', () => {
  it('name the graphics presets in each language', () => {
    const presets = ['patate', 'faible', 'moyen', 'eleve'];
    const names = (locale: 'fr' | 'en') => {
      setI18nLocale(locale);
      return presets.map((preset) => t(`settings.graphics.presets.${preset}`));
    };
    expect(names('fr')).toEqual(['Patate', 'Faible', 'Moyen', 'Élevé']);
    expect(names('en')).toEqual(['Potato', 'Low', 'Medium', 'High']);
  });

  it('hold the same keys with the same placeholders in French and English', () => {
    const french = leaves(fr);
    const english = leaves(en);
    expect(Array.from(english.keys()).sort()).toEqual(Array.from(french.keys()).sort());
    for (const [key, text] of french)
      expect(placeholders(english.get(key) ?? ''), key).toEqual(placeholders(text));
  });

  it('falls back to French for a key missing in English', () => {
    i18n.global.mergeLocaleMessage('fr', { onlyFrench: 'seulement' });
    setI18nLocale('en');
    expect(t('onlyFrench')).toBe('seulement');
  });

  it('fills placeholders', () => {
    expect(t('errors.unexpected', { cause: 'panne' })).toBe(
      'Une erreur inattendue est survenue : panne',
    );
  });
});

describe('values in the program’s sentences', () => {
  const reversing = '\u202Eabc';
  const lookup = i18n.global.t;

  it.each([
    ['fr', 'the helper', () => t('profile.other.requestReceived', { name: reversing })],
    ['fr', 'the composer', () => lookup('profile.other.requestReceived', { name: reversing })],
  ] as const)('are isolated in %s through %s', (_locale, _way, sentence) => {
    expect(sentence()).toBe('\u2068\u202Eabc\u2069 vous a envoyé une demande d’ami.');
  });

  it('are isolated in English too, and in a plural sentence beside the count', () => {
    setI18nLocale('en');
    expect(t('profile.other.requestReceived', { name: reversing })).toBe(
      '\u2068\u202Eabc\u2069 sent you a friend request.',
    );
    i18n.global.mergeLocaleMessage('en', { pluralTest: '{name} has one | {name} has {n}' });
    expect(lookup('pluralTest', { name: reversing, n: 3 }, 3)).toBe('\u2068\u202Eabc\u2069 has 3');
  });

  it.each([
    // A value isolated by its caller is not isolated twice.
    ['\u2068Zoé\u2069', '\u2068Zoé\u2069'],
    // A closing mark of the value's own cannot end the isolation early.
    ['\u2069\u202Eabc', '\u2068\u202Eabc\u2069'],
    ['ملك 7', '\u2068ملك 7\u2069'],
    ['\u200Fzoé', '\u2068\u200Fzoé\u2069'],
    // Left-to-right letters, digits and marks read the same either way: left as they are.
    ['Zoé (7)', 'Zoé (7)'],
    ['', ''],
  ])('isolate %j as %j', (value, shown) => {
    expect(t('profile.other.removeConfirmBody', { name: value })).toBe(
      `${shown} sera retiré de vos amis.`,
    );
  });

  it('leave numbers and listed values in the same order', () => {
    i18n.global.mergeLocaleMessage('fr', { listTest: '{0} contre {1} : {2}' });
    expect(lookup('listTest', ['\u202Ea', 'b', 7])).toBe('\u2068\u202Ea\u2069 contre b : 7');
    expect(t('errors.unexpected')).toBe('Une erreur inattendue est survenue : ');
  });
});

describe('formatting', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');
  const cases: { name: string; locale: 'fr' | 'en'; offsetMs: number; text: string }[] = [
    { name: '30 seconds ago', locale: 'en', offsetMs: -30_000, text: '30 seconds ago' },
    { name: '90 minutes ago', locale: 'en', offsetMs: -90 * 60_000, text: '1 hour ago' },
    { name: '90 minutes ahead', locale: 'en', offsetMs: 90 * 60_000, text: 'in 2 hours' },
    { name: 'one day back', locale: 'fr', offsetMs: -86_400_000, text: 'hier' },
    { name: '8 days ago', locale: 'en', offsetMs: -8 * 86_400_000, text: 'March 2, 2025' },
  ];
  for (const c of cases) {
    it(`words ${c.name} in ${c.locale}`, () => {
      setI18nLocale(c.locale);
      expect(formatRelativeTime(now + c.offsetMs, now)).toBe(c.text);
    });
  }

  it('writes scores with commas in both languages', () => {
    for (const locale of ['fr', 'en'] as const) {
      setI18nLocale(locale);
      expect(formatNumber(1234567)).toBe('1,234,567');
    }
  });

  it('writes a match length that is not a whole number of minutes to one decimal', () => {
    const cases = [
      { locale: 'fr', minutes: 25 / 60, text: '0,4' },
      { locale: 'en', minutes: 25 / 60, text: '0.4' },
      { locale: 'fr', minutes: 10, text: '10' },
      { locale: 'en', minutes: 2.5, text: '2.5' },
    ] as const;
    for (const c of cases) {
      setI18nLocale(c.locale);
      expect(formatMinutes(c.minutes), `${String(c.minutes)} in ${c.locale}`).toBe(c.text);
    }
  });

  it('leaves an invalid date as it is', () => {
    expect(formatDate('not a date')).toBe('not a date');
    expect(formatDateTime('not a date')).toBe('not a date');
    expect(formatRelativeTime('not a date')).toBeNull();
  });

  it('writes dates in the interface language and times in Paris time', () => {
    setI18nLocale('fr');
    expect(formatDate('2025-03-02T10:00:00Z')).toBe('2 mars 2025');
    setI18nLocale('en');
    expect(formatDateTime('2025-03-02T10:00:00Z')).toBe('Mar 2, 2025, 11:00 AM');
  });
});

describe('notices', () => {
  it('show a native dialog with the kind and its title', async () => {
    const shim = createFakeShim(() => Promise.resolve(true));
    vi.stubGlobal('__TAVRIX__', shim);
    await notifyError('boom');
    await notifySuccess('done');
    expect(shim.calls.map((c) => c.args)).toEqual([
      { message: 'boom', title: 'Erreur', kind: 'error' },
      { message: 'done', title: 'Succès', kind: 'info' },
    ]);
  });

  it('go to the handler an interface sets instead of a native dialog', async () => {
    const shim = createFakeShim();
    vi.stubGlobal('__TAVRIX__', shim);
    const seen: unknown[] = [];
    setNoticeHandler((...args) => seen.push(args));
    await notifyError('boom');
    expect(seen).toEqual([['error', 'Erreur', 'boom']]);
    expect(shim.calls).toEqual([]);
  });

  it('ask for confirmation with Ok and Cancel by default', async () => {
    const shim = createFakeShim(() => Promise.resolve(false));
    vi.stubGlobal('__TAVRIX__', shim);
    expect(await confirmDialog('sure?')).toBe(false);
    expect(shim.calls[0]?.args).toMatchObject({
      message: 'sure?',
      okLabel: 'Ok',
      cancelLabel: 'Cancel',
    });
  });
});
