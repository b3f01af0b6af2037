// The play hub's rules: the mode from the query, the solo table chosen, the search, Escape.
import { describe, expect, it } from 'vitest';
import type { LocationQuery } from 'vue-router';
import {
  defaultTableCode,
  escapeLeavesMode,
  playModeOf,
  queryWithMode,
  searchTables,
  selectedTableCode,
  sortByName,
  tableLine,
} from './play-hub';

const table = (code: string, name: string, brand = '', year = '') => ({ code, name, brand, year });
const tables = [
  table('mm', 'Medieval Madness', 'Williams', '1997'),
  table('afm', 'Attack From Mars', 'Bally', '1995'),
  table('tz', 'Twilight Zone', 'Bally', '1993'),
];

describe('the mode from the query', () => {
  it.each<{ query: LocationQuery; tournament: boolean; mode: string | null }>([
    { query: {}, tournament: true, mode: null },
    { query: { mode: 'solo' }, tournament: false, mode: 'solo' },
    { query: { mode: 'online' }, tournament: false, mode: 'online' },
    { query: { mode: 'tournament' }, tournament: true, mode: 'tournament' },
    { query: { mode: 'tournament' }, tournament: false, mode: null },
    { query: { mode: 'Solo' }, tournament: true, mode: null },
    { query: { mode: ['online', 'solo'] }, tournament: false, mode: 'online' },
    { query: { mode: null }, tournament: false, mode: null },
  ])('$query with a tournament: $tournament -> $mode', ({ query, tournament, mode }) => {
    expect(playModeOf(query, tournament)).toBe(mode);
  });

  it('sets or removes the mode and keeps the other keys', () => {
    expect(queryWithMode({ table: 'mm', mode: 'solo' }, 'online')).toEqual({
      table: 'mm',
      mode: 'online',
    });
    expect(queryWithMode({ table: 'mm', mode: 'solo' }, null)).toEqual({ table: 'mm' });
    expect(queryWithMode({}, 'solo')).toEqual({ mode: 'solo' });
  });
});

describe('the solo table', () => {
  it.each([
    { lastPlayed: 'tz', expected: 'tz' },
    { lastPlayed: 'gone', expected: 'mm' },
    { lastPlayed: null, expected: 'mm' },
  ])('defaults to $expected when the last played is $lastPlayed', ({ lastPlayed, expected }) => {
    expect(defaultTableCode(tables, lastPlayed)).toBe(expected);
  });

  it('has no default without installed tables', () => {
    expect(defaultTableCode([], 'mm')).toBeNull();
  });

  it.each([
    { query: 'afm', current: 'tz', expected: 'afm' },
    { query: 'gone', current: 'tz', expected: 'tz' },
    { query: null, current: 'tz', expected: 'tz' },
    { query: null, current: 'gone', expected: 'mm' },
    { query: 'gone', current: null, expected: 'mm' },
  ])('query $query, current $current -> $expected', ({ query, current, expected }) => {
    expect(selectedTableCode(tables, query, current, 'mm')).toBe(expected);
  });

  it('sorts by name and searches name, brand and year in lower case', () => {
    expect(sortByName(tables).map((t) => t.code)).toEqual(['afm', 'mm', 'tz']);
    const found = (search: string) => searchTables(tables, search).map((t) => t.code);
    expect(found('')).toEqual(['mm', 'afm', 'tz']);
    expect(found('  BALLY ')).toEqual(['afm', 'tz']);
    expect(found('1997')).toEqual(['mm']);
    expect(found('madness williams')).toEqual(['mm']);
    expect(found('zone bally 1993')).toEqual(['tz']);
    expect(found('zone 1993')).toEqual([]);
    expect(found('stern')).toEqual([]);
  });

  it('joins the name, brand and year with dots, leaving out the empty ones', () => {
    expect(tableLine(table('mm', 'Medieval Madness', 'Williams', '1997'))).toBe(
      'Medieval Madness · Williams · 1997',
    );
    expect(tableLine(table('x', 'Homebrew', '', '2024'))).toBe('Homebrew · 2024');
  });
});

describe('Escape', () => {
  const press = (init: KeyboardEventInit, prevent = false) => {
    const event = new KeyboardEvent('keydown', { cancelable: true, ...init });
    if (prevent) event.preventDefault();
    return event;
  };

  it.each([
    { name: 'a plain Escape', key: 'Escape', prevented: false, open: '', leaves: true },
    { name: 'another key', key: 'Enter', prevented: false, open: '', leaves: false },
    { name: 'an Escape already handled', key: 'Escape', prevented: true, open: '', leaves: false },
    { name: 'with a dialog open', key: 'Escape', prevented: false, open: 'dialog', leaves: false },
    {
      name: 'with an alert open',
      key: 'Escape',
      prevented: false,
      open: 'alertdialog',
      leaves: false,
    },
    {
      name: 'with a list box open',
      key: 'Escape',
      prevented: false,
      open: 'listbox',
      leaves: false,
    },
  ])('$name -> leaves: $leaves', ({ key, prevented, open, leaves }) => {
    const root = document.createElement('div');
    if (open !== '') root.innerHTML = `<div role="${open}"></div>`;
    expect(escapeLeavesMode(press({ key }, prevented), root)).toBe(leaves);
  });
});
