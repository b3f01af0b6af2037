// Whether a picture's address loads from one of the given origins. No imports: the Markdown
// worker uses it too.

// A picture written into its own address loads nothing from anywhere.
const inlinePicture = /^data:image\//i;

export function isPictureFrom(
  address: string | null | undefined,
  origins: readonly string[],
): boolean {
  const trimmed = address?.trim() ?? '';
  if (trimmed === '') return false;
  if (inlinePicture.test(trimmed)) return true;
  try {
    const url = new URL(trimmed);
    return (url.protocol === 'https:' || url.protocol === 'http:') && origins.includes(url.origin);
  } catch {
    return false;
  }
}

// Characters a CSS string holds as they are; every other one is written as an escape.
const plainInCss = /[A-Za-z0-9\-._~:/?#@!$&'()*+,;=%[\]]/;

// A CSS url() of an address already checked, quoted and escaped, so that no character of it
// can end the value or add another.
export function cssUrl(address: string): string {
  let quoted = '';
  for (const character of address) {
    quoted += plainInCss.test(character)
      ? character
      : `\\${(character.codePointAt(0) ?? 0).toString(16)} `;
  }
  return `url("${quoted}")`;
}
