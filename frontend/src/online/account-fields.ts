// The account fields the page keeps in step with the player: names from the web profile,
// language from the page, time zone and country from the system.
interface AccountFields {
  username: string;
  display_name: string;
  lang_tag: string;
  location: string;
  timezone: string;
}

interface LocaleFacts {
  // The page's language ("fr" or "en").
  pageLocale: string;
  // The system's locale (e.g. "fr-CA") and time zone (e.g. "America/Toronto").
  systemLocale: string;
  timeZone: string;
}

export function systemLocaleFacts(pageLocale: string): LocaleFacts {
  const options = Intl.DateTimeFormat().resolvedOptions();
  const languages = typeof navigator === 'undefined' ? [] : navigator.languages;
  return {
    pageLocale,
    systemLocale: languages[0] ?? options.locale,
    timeZone: options.timeZone,
  };
}

// The country of the system locale in English, or null when the locale names none.
export function regionName(locale: string): string | null {
  try {
    const region = new Intl.Locale(locale).region;
    if (region === undefined) return null;
    return new Intl.DisplayNames(['en'], { type: 'region' }).of(region) ?? null;
  } catch {
    return null;
  }
}

interface AccountUser {
  username?: string;
  display_name?: string;
  lang_tag?: string;
  location?: string;
  timezone?: string;
}

export function wantedAccountFields(
  username: string,
  current: AccountUser | undefined,
  facts: LocaleFacts,
): AccountFields {
  return {
    username,
    display_name: username,
    lang_tag: facts.pageLocale,
    // Without a country in the system locale the player's own value stays.
    location: regionName(facts.systemLocale) ?? current?.location ?? '',
    timezone: facts.timeZone === '' ? (current?.timezone ?? '') : facts.timeZone,
  };
}

const fieldNames = ['username', 'display_name', 'lang_tag', 'location', 'timezone'] as const;

// A missing user counts as different; the server leaves empty fields out.
export function accountDiffers(current: AccountUser | undefined, wanted: AccountFields): boolean {
  if (current === undefined) return true;
  return fieldNames.some((name) => (current[name] ?? '') !== wanted[name]);
}
