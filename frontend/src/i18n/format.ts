import { currentLocaleCode } from './index';

const intlLocales = { fr: 'fr-FR', en: 'en-US' } as const;
const displayTimeZone = 'Europe/Paris';

function intlLocale(): string {
  return intlLocales[currentLocaleCode()];
}

// Making a formatter is far dearer than using one (the engine loads its locale's data each
// time): one is kept per language and set of options.
const formatters = new Map<
  string,
  Intl.NumberFormat | Intl.DateTimeFormat | Intl.RelativeTimeFormat
>();

function kept<T extends Intl.NumberFormat | Intl.DateTimeFormat | Intl.RelativeTimeFormat>(
  kind: string,
  locale: string,
  options: object,
  make: () => T,
): T {
  const key = `${kind}|${locale}|${JSON.stringify(options)}`;
  const known = formatters.get(key) as T | undefined;
  if (known !== undefined) return known;
  const made = make();
  formatters.set(key, made);
  return made;
}

function toDate(value: Date | string | number): Date | null {
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Scores and counts read the same in every language: a comma between thousands.
export function formatNumber(value: number, options: Intl.NumberFormatOptions = {}): string {
  return kept('number', 'en-US', options, () => new Intl.NumberFormat('en-US', options)).format(
    value,
  );
}

// A count of minutes as the page writes it: a part of a minute to one decimal in the page's
// language (a match of 25 s lasts 0,4 min), never the raw fraction.
export function formatMinutes(minutes: number): string {
  const locale = intlLocale();
  const options = { maximumFractionDigits: 1 };
  return kept('minutes', locale, options, () => new Intl.NumberFormat(locale, options)).format(
    minutes,
  );
}

export function formatDate(
  value: Date | string | number,
  options: Intl.DateTimeFormatOptions = {},
): string {
  const date = toDate(value);
  if (date === null) return String(value);
  const locale = intlLocale();
  const all: Intl.DateTimeFormatOptions = {
    year: 'numeric',
    month: 'long',
    day: 'numeric',
    ...options,
  };
  return kept('date', locale, all, () => new Intl.DateTimeFormat(locale, all)).format(date);
}

const dateTimeOptions: Intl.DateTimeFormatOptions = {
  timeZone: displayTimeZone,
  year: 'numeric',
  month: 'short',
  day: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
};

export function formatDateTime(value: Date | string | number): string {
  const date = toDate(value);
  if (date === null) return String(value);
  const locale = intlLocale();
  return kept(
    'date',
    locale,
    dateTimeOptions,
    () => new Intl.DateTimeFormat(locale, dateTimeOptions),
  ).format(date);
}

const units: { limit: number; unit: Intl.RelativeTimeFormatUnit; size: number }[] = [
  { limit: 60_000, unit: 'second', size: 1_000 },
  { limit: 3_600_000, unit: 'minute', size: 60_000 },
  { limit: 86_400_000, unit: 'hour', size: 3_600_000 },
  { limit: 604_800_000, unit: 'day', size: 86_400_000 },
];

const relativeOptions: Intl.RelativeTimeFormatOptions = { numeric: 'auto' };

export function formatRelativeTime(
  value: Date | string | number,
  now: Date | number = Date.now(),
): string | null {
  const date = toDate(value);
  if (date === null) return null;
  const delta = date.getTime() - (now instanceof Date ? now.getTime() : now);
  const scale = units.find((entry) => Math.abs(delta) < entry.limit);
  if (scale === undefined) return formatDate(date);
  // Halves go towards the future: -1.5 gives -1, 1.5 gives 2.
  const count = Math.floor(delta / scale.size + 0.5);
  const locale = intlLocale();
  const relative = kept(
    'relative',
    locale,
    relativeOptions,
    () => new Intl.RelativeTimeFormat(locale, relativeOptions),
  );
  return relative.format(count, scale.unit);
}
