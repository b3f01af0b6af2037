import { describe, expect, it } from 'vitest';
import { accountDiffers, regionName, wantedAccountFields } from './account-fields';

describe('account fields', () => {
  const cases = [
    {
      name: 'a French system',
      systemLocale: 'fr-FR',
      timeZone: 'Europe/Paris',
      location: 'France',
    },
    {
      name: 'a Canadian one',
      systemLocale: 'fr-CA',
      timeZone: 'America/Toronto',
      location: 'Canada',
    },
    { name: 'a locale without a country', systemLocale: 'en', timeZone: 'UTC', location: 'Mars' },
    { name: 'a broken locale', systemLocale: '??', timeZone: 'UTC', location: 'Mars' },
  ];
  for (const c of cases) {
    it(`come from the page and ${c.name}`, () => {
      const current = { location: 'Mars', timezone: 'Olympus/Mons' };
      expect(
        wantedAccountFields('Zoé', current, {
          pageLocale: 'en',
          systemLocale: c.systemLocale,
          timeZone: c.timeZone,
        }),
      ).toEqual({
        username: 'Zoé',
        display_name: 'Zoé',
        lang_tag: 'en',
        location: c.location,
        timezone: c.timeZone,
      });
    });
  }

  it('names the country of a locale in English, or none', () => {
    expect(regionName('de-CH')).toBe('Switzerland');
    expect(regionName('de')).toBeNull();
  });

  it('count a missing user or any other field as a difference, a left-out one as empty', () => {
    const wanted = {
      username: 'a',
      display_name: 'a',
      lang_tag: 'fr',
      location: '',
      timezone: 'UTC',
    };
    expect(accountDiffers(undefined, wanted)).toBe(true);
    expect(
      accountDiffers({ username: 'a', display_name: 'a', lang_tag: 'fr', timezone: 'UTC' }, wanted),
    ).toBe(false);
    expect(accountDiffers({ ...wanted, timezone: 'Europe/Paris' }, wanted)).toBe(true);
  });
});
