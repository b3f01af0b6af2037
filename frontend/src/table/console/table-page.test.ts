import { describe, expect, it } from 'vitest';
import {
  pageAction,
  tableActions,
  tableShown,
  viewerStep,
  type TableActionState,
} from './table-page';

const media = (id: string, file: string) => `https://cdn.example/media/${id}/original/${file}`;
const og = (id: string, file: string) =>
  `https://cdn.example/media/${id}/og/${file.replace(/\.[^.]*$/, '')}.webp`;

const catalogue = {
  name: 'Attack From Mars',
  brand: { name: 'Bally' },
  releaseYear: 1995,
  logo: 'cat-logo.png',
  description: '  From the catalogue  ',
  banner: null,
  cover: null,
};
const installed = {
  name: 'AFM (local)',
  brand: 'Midway',
  year: '1996',
  image: 'local.png',
  tableAuthor: 'Ada',
};

describe('tableShown', () => {
  it.each([
    ['catalogue wins', catalogue, installed, ['Attack From Mars', 'Bally', '1995', 'cat-logo.png']],
    ['installed only', null, installed, ['AFM (local)', 'Midway', '1996', 'local.png']],
    [
      'catalogue with blanks',
      { ...catalogue, name: '', brand: null, releaseYear: null, logo: ' ' },
      installed,
      ['AFM (local)', 'Midway', '1996', 'local.png'],
    ],
    ['neither', null, null, ['afm', '', '', null]],
  ])('names the table: %s', (_, entry, local, [name, brand, year, logo]) => {
    const shown = tableShown('afm', entry, {}, local);
    expect([shown.name, shown.brand, shown.year, shown.logo]).toEqual([name, brand, year, logo]);
  });

  it.each([
    ['detailed description, trimmed', { description: '  Details\n' }, 'Details'],
    [
      'catalogue description when the details have none',
      { description: '   ' },
      'From the catalogue',
    ],
    ['catalogue description without details', {}, 'From the catalogue'],
  ])('describes: %s', (_, detailed, description) => {
    expect(tableShown('afm', catalogue, detailed, null).description).toBe(description);
  });

  it('takes the author from the installation record only', () => {
    expect(tableShown('afm', catalogue, {}, installed).author).toBe('Ada');
    expect(tableShown('afm', catalogue, {}, null).author).toBeNull();
    expect(tableShown('afm', catalogue, {}, { ...installed, tableAuthor: null }).author).toBeNull();
  });

  it.each([
    [
      'detailed banner',
      { banner: 'detail-banner.png', cover: media('41', 'd.png') },
      { banner: 'cat-banner.png', cover: media('41', 'c.png') },
      'detail-banner.png',
    ],
    [
      'catalogue banner',
      { cover: media('41', 'd.png') },
      { banner: 'cat-banner.png', cover: media('41', 'c.png') },
      'cat-banner.png',
    ],
    [
      'og of the detailed cover',
      { cover: media('41', 'd.png') },
      { banner: null, cover: media('41', 'c.png') },
      og('41', 'd.png'),
    ],
    [
      'og of the catalogue cover',
      {},
      { banner: '', cover: media('41', 'c.png') },
      og('41', 'c.png'),
    ],
    ['a cover without variants as it is', {}, { banner: null, cover: 'plain.png' }, 'plain.png'],
    ['nothing', {}, { banner: null, cover: null }, null],
  ])('chooses the hero art: %s', (_, detailed, art, hero) => {
    expect(tableShown('afm', { ...catalogue, ...art }, detailed, null).heroArt).toBe(hero);
  });

  it.each([
    [
      'large addresses first',
      {
        screenshotUrlsLarge: [media('42', 'l1.png'), ' '],
        screenshotUrls: [media('42', 's1.png'), media('42', 's2.png')],
      },
      [og('42', 'l1.png')],
    ],
    [
      'small addresses when there are no large ones',
      { screenshotUrlsLarge: [], screenshotUrls: [media('42', 's1.png'), 'plain.png'] },
      [og('42', 's1.png'), 'plain.png'],
    ],
    ['none', { screenshotUrls: 'not a list' }, []],
  ])('lists the screenshots: %s', (_, detailed, shots) => {
    expect(tableShown('afm', catalogue, detailed, null).screenshots).toEqual(shots);
  });
});

const idle: TableActionState = {
  installed: false,
  inCatalogue: true,
  installing: false,
  gameBusy: false,
  tournament: null,
  participating: false,
  uninstalling: false,
};

describe('tableActions', () => {
  it.each<[string, Partial<TableActionState>, string[]]>([
    ['not installed', {}, ['install']],
    ['installing', { installing: true }, ['install:off']],
    ['not in the catalogue nor installed', { inCatalogue: false }, ['install:off']],
    ['installed', { installed: true }, ['play', 'uninstall']],
    [
      'installed, outside the catalogue',
      { installed: true, inCatalogue: false },
      ['play', 'uninstall'],
    ],
    ['installed while a game runs', { installed: true, gameBusy: true }, ['play:off', 'uninstall']],
    ['uninstalling', { installed: true, uninstalling: true }, ['play', 'uninstall:off']],
    [
      'tournament not joined, not installed',
      { tournament: { joined: false } },
      ['install', 'join'],
    ],
    [
      'tournament not joined, participation running',
      { installed: true, tournament: { joined: false }, participating: true },
      ['play', 'join:off', 'uninstall'],
    ],
    [
      'tournament joined, installed',
      { installed: true, tournament: { joined: true } },
      ['play', 'playTournament', 'uninstall'],
    ],
    [
      'tournament joined while a game runs',
      { installed: true, tournament: { joined: true }, gameBusy: true },
      ['play:off', 'playTournament:off', 'uninstall'],
    ],
    ['tournament joined, not installed', { tournament: { joined: true } }, ['install']],
  ])('%s', (_, state, expected) => {
    const shown = tableActions({ ...idle, ...state }).map(
      (action) => action.key + (action.disabled ? ':off' : ''),
    );
    expect(shown).toEqual(expected);
  });
});

describe('pageAction', () => {
  it.each([
    [true, true, 'uninstall'],
    [true, false, 'uninstall'],
    [false, true, 'install'],
    [false, false, null],
  ])('installed %s, in catalogue %s: %s', (installedNow, known, action) => {
    expect(pageAction(installedNow, known)).toBe(action);
  });
});

describe('viewerStep', () => {
  it.each([
    [0, 3, 1, 1],
    [1, 3, -1, 0],
    [2, 3, 1, null],
    [0, 3, -1, null],
    [0, 1, 1, null],
  ] as const)('from %i of %i by %i: %s', (index, count, by, next) => {
    expect(viewerStep(index, count, by)).toBe(next);
  });
});
