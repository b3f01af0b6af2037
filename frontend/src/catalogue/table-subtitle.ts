// A table's subtitle: its brand and year joined by " · ", empty parts left out.
export function subtitleOf(
  brand: string | null | undefined,
  year: string | number | null | undefined,
): string {
  const yearText = year === null || year === undefined ? '' : String(year).trim();
  return [brand?.trim() ?? '', yearText].filter((part) => part !== '').join(' · ');
}
