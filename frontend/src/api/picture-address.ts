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
