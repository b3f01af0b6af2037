import { describe, expect, it } from 'vitest';
import type { ConsoleHint } from '../action-registry';
import {
  formatClock,
  pageTransition,
  shellHints,
  sideMenuEntries,
  statusInitials,
} from './shell-model';

describe('the side-menu entries', () => {
  it.each<[string, { adventRunning: boolean; friendRequests: number }, string[], number]>([
    [
      'without the calendar',
      { adventRunning: false, friendRequests: 0 },
      ['home', 'library', 'store', 'competition', 'friends', 'profile', 'settings'],
      0,
    ],
    [
      'with the calendar running and two requests',
      { adventRunning: true, friendRequests: 2 },
      ['home', 'library', 'store', 'competition', 'advent', 'friends', 'profile', 'settings'],
      2,
    ],
  ])('%s', (_, state, sections, friendsBadge) => {
    const entries = sideMenuEntries(state);
    expect(entries.map((e) => e.section)).toEqual(sections);
    expect(entries.map((e) => e.route)).toEqual(sections.map((s) => `console-${s}`));
    expect(entries.find((e) => e.section === 'friends')?.badge).toBe(friendsBadge);
    expect(entries.filter((e) => e.section !== 'friends').every((e) => e.badge === 0)).toBe(true);
  });
});

describe('the hint bar', () => {
  const labels = { select: 'Sélectionner', back: 'Retour' };
  it.each<[string, ConsoleHint[], ConsoleHint[], string?]>([
    [
      'adds select and back to a page without them',
      [{ action: 'y', label: 'Ma position' }],
      [
        { action: 'y', label: 'Ma position' },
        { action: 'confirm', label: 'Sélectionner' },
        { action: 'back', label: 'Retour' },
      ],
    ],
    [
      'keeps the page’s own confirm and adds back',
      [{ action: 'confirm', label: 'Ouvrir' }],
      [
        { action: 'confirm', label: 'Ouvrir' },
        { action: 'back', label: 'Retour' },
      ],
    ],
    [
      'keeps both when given',
      [
        { action: 'confirm', label: 'Taper' },
        { action: 'back', label: 'Annuler' },
      ],
      [
        { action: 'confirm', label: 'Taper' },
        { action: 'back', label: 'Annuler' },
      ],
    ],
    [
      'puts select before a modal’s own back',
      [{ action: 'back', label: 'Fermer' }],
      [
        { action: 'confirm', label: 'Sélectionner' },
        { action: 'back', label: 'Fermer' },
      ],
    ],
    [
      'lets the Y of a notification replace the page’s own Y',
      [
        { action: 'y', label: 'Quitter le mode console' },
        { action: 'confirm', label: 'Ouvrir' },
      ],
      [
        { action: 'y', label: 'Voir' },
        { action: 'confirm', label: 'Ouvrir' },
        { action: 'back', label: 'Retour' },
      ],
      'Voir',
    ],
    [
      'adds the Y of a notification to a page without one',
      [{ action: 'x', label: 'Détails' }],
      [
        { action: 'y', label: 'Rejoindre' },
        { action: 'x', label: 'Détails' },
        { action: 'confirm', label: 'Sélectionner' },
        { action: 'back', label: 'Retour' },
      ],
      'Rejoindre',
    ],
    [
      'gives both to an empty scope',
      [],
      [
        { action: 'confirm', label: 'Sélectionner' },
        { action: 'back', label: 'Retour' },
      ],
    ],
  ])('%s', (_, hints, shown, notification) => {
    expect(shellHints(hints, { ...labels, notification: notification ?? null })).toEqual(shown);
  });
});

describe('the status bar', () => {
  it.each<[string, Date, string, string]>([
    ['morning in French', new Date(2026, 0, 2, 9, 5), 'fr', '09:05'],
    ['morning in English', new Date(2026, 0, 2, 9, 5), 'en', '09:05'],
    ['evening in English, no AM/PM', new Date(2026, 0, 2, 21, 30), 'en', '21:30'],
    ['midnight', new Date(2026, 0, 2, 0, 0), 'fr', '00:00'],
  ])('shows the clock: %s', (_, date, locale, text) => {
    expect(formatClock(date, locale)).toBe(text);
  });

  it.each<[string, { initials?: unknown; username?: unknown } | null, string]>([
    ['the initials, cut to three', { initials: 'abcd', username: 'zed' }, 'ABC'],
    ['the username without initials', { initials: '', username: 'marie' }, 'MAR'],
    ['a short username', { username: 'jo' }, 'JO'],
    ['a question mark with neither', { initials: null }, '?'],
    ['a question mark without a profile', null, '?'],
  ])('shows %s as avatar letters', (_, profile, letters) => {
    expect(statusInitials(profile)).toBe(letters);
  });
});

describe('page transitions', () => {
  it.each<[number, number, string]>([
    [0, 1, 'c-zoom-in'],
    [2, 1, 'c-zoom-out'],
    [1, 1, 'c-fade-lift'],
  ])('from depth %d to %d: %s', (from, to, name) => {
    expect(pageTransition(from, to)).toBe(name);
  });
});
