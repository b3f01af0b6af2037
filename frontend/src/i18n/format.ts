import { currentLocaleCode } from './index';

const intlLocales = { fr: 'fr-FR', en: 'en-US' } as const;
const displayTimeZone = 'Europe/Paris';

function intlLocale(): string {
  return intlLocales[currentLocaleCode()];
}

function toDate(value: Date | string | number): Date | null {
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

// Scores and counts read the same in every language: a comma between thousands.
export function formatNumber(value: number, options: Intl.NumberFormatOptions = {}): string {
  return new Intl.NumberFormat('en-US', options).format(value);
}

export function formatDate(
  value: Date | string | number,
  options: Intl.DateTimeFormatOptions = {},
): string {
  const date = toDate(value);
  if (date === null) return String(value);
  return new Intl.DateTimeFormat(intlLocale(), {
    year: 'numeric',
    month: 'long',
    day: 'numeric',
    ...options,
  }).format(date);
}

export function formatDateTime(value: Date | string | number): string {
  const date = toDate(value);
  if (date === null) return String(value);
  return new Intl.DateTimeFormat(intlLocale(), {
    timeZone: displayTimeZone,
    year: 'numeric',
    month: 'short',
    day: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  }).format(date);
}

const units: { limit: number; unit: Intl.RelativeTimeFormatUnit; size: number }[] = [
  { limit: 60_000, unit: 'second', size: 1_000 },
  { limit: 3_600_000, unit: 'minute', size: 60_000 },
  { limit: 86_400_000, unit: 'hour', size: 3_600_000 },
  { limit: 604_800_000, unit: 'day', size: 86_400_000 },
];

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
  return new Intl.RelativeTimeFormat(intlLocale(), { numeric: 'auto' }).format(count, scale.unit);
}
