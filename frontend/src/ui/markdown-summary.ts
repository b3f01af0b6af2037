// Markdown as one line of plain text, on the page thread without the parser: the summary a
// card or a featured panel shows of a description. The renderer splits lines the same way.

// Every line ending Markdown knows ends a line here too.
export const markdownLineEnding = /\r\n|\r|\n/;

// The first paragraph that is not blank and not a heading, without Markdown marks and
// parenthesised parts.
export function descriptionSummary(description: string | null | undefined): string {
  if (!description) return '';
  const paragraph = description
    .split(markdownLineEnding)
    .join('\n')
    .split(/\n[ \t]*\n/)
    .find((part) => part.trim() !== '' && !part.trim().startsWith('#'));
  if (paragraph === undefined) return '';
  let text = paragraph.replace(/[*_`>#[\]]/g, '');
  // Innermost first, until nested parentheses are gone too; an aside takes its leading blank with
  // it, so that no blank is left before the punctuation that followed it.
  for (let previous = ''; previous !== text;) {
    previous = text;
    text = text.replace(/[ \t]*\([^()]*\)/g, '');
  }
  return text.replace(/[ \t]{2,}/g, ' ').trim();
}
